// The records the native side sends, in the JSON form it writes.

export type Tier = "safe" | "rebuildable" | "optional" | "dangerous";
export type LogicalKind = "fs_tree" | "docker_image" | "brew_cache" | "cli_action";
export type CategoryStatus =
  "pending" | "scanning" | "ready" | "partial" | "unavailable" | "error" | "permission_denied";

export interface CatalogItem {
  id: string;
  category_id: string;
  tier: Tier;
  path: string | null;
  logical_kind: LogicalKind;
  bytes: number;
  file_count: number;
  mtime_ms: number | null;
  rebuild_hint: string | null;
  selected_by_default: boolean;
  display_name: string;
  action_key: string | null;
}

export interface CategorySummary {
  category_id: string;
  display_name: string;
  tier: Tier;
  bytes: number;
  file_count: number;
  mtime_ms: number | null;
  status: CategoryStatus;
  selected_by_default: boolean;
  rebuild_hint: string | null;
  measure_only: boolean;
  permission_error: boolean;
}

export interface TierTotals {
  safe: number;
  rebuildable: number;
  optional: number;
  dangerous: number;
}

export interface ScanDone {
  duration_ms: number;
  totals_by_tier: TierTotals;
}

export interface ItemRescan {
  item: CatalogItem | null;
  category_id: string;
  category_bytes: number;
  category_file_count: number;
  category_mtime_ms: number | null;
}

export interface ItemPage {
  items: CatalogItem[];
  total: number;
}

export interface JobStarted {
  job_id: string;
}

export interface VolumeInfo {
  name: string;
  mount: string;
  total_bytes: number;
  used_bytes: number;
  free_bytes: number;
}

export interface LifetimeStats {
  lifetime_freed_bytes: number;
  lifetime_cleans: number;
  first_clean_at: string | null;
  last_clean_at: string | null;
}

export interface PreviewCategory {
  category_id: string;
  display_name: string;
  bytes: number;
  files: number;
}

export interface CleanPreview {
  bytes: number;
  files: number;
  warnings: string[];
  confirm_token: string;
  category_breakdown: PreviewCategory[];
}

export interface SkipReason {
  item_id: string;
  path: string | null;
  reason: string;
}

/** An item of which only a part went: what went, and why the rest stayed. */
export interface PartlyCleaned {
  item_id: string;
  path: string | null;
  freed_bytes: number;
  files: number;
  reason: string;
}

export interface CleanResult {
  requested_bytes: number;
  freed_bytes: number;
  files_moved: number;
  skipped: SkipReason[];
  errors: string[];
  partly_cleaned: PartlyCleaned[];
}

export interface CleanProgress {
  item_id: string;
  frac: number;
  bytes_done: number;
}

export type ItemOutcome =
  | { done: { bytes: number } }
  | { skipped: { reason: string } }
  | { partly: { bytes: number; files: number; reason: string } };

export interface ItemDone {
  item_id: string;
  result: ItemOutcome;
}

export type Appearance = "light" | "dark" | "system";

export interface Settings {
  expert_mode: boolean;
  downloads_age_days: number;
  keep_android_avds: number;
  large_file_min_bytes: number;
  large_file_age_days: number;
  skip_delete_phrase: boolean;
  scan_safe: boolean;
  scan_rebuildable: boolean;
  scan_optional: boolean;
  excluded_paths: string[];
  confirm_large_items: boolean;
  confirm_large_bytes: number;
  reminder_enabled: boolean;
  reminder_interval_value: number;
  reminder_interval_unit: string;
  reminder_next_at_ms: number | null;
  appearance: Appearance;
  permission_setup_complete: boolean;
}

export type NotificationPermission = string;

export interface DailyFreed {
  date: string;
  freed_bytes: number;
}

export interface HistoryCategory {
  category_id: string;
  display_name: string;
  freed_bytes: number;
}

export interface HistoryEntry {
  id: string;
  timestamp: string;
  item_ids: string[];
  requested_bytes: number;
  freed_bytes: number;
  skipped: SkipReason[];
  category_breakdown: HistoryCategory[];
  /** Items removed in part; their bytes are in `freed_bytes`. */
  partly_cleaned: PartlyCleaned[];
}

export interface ImpactReport extends LifetimeStats {
  freed_last_30_days: number;
  cleans_last_30_days: number;
  daily: DailyFreed[];
  categories: HistoryCategory[];
  recent: HistoryEntry[];
}

export interface TrashAccess {
  readable: boolean;
  item_count: number;
  needs_full_disk_access: boolean;
}

export interface FeedbackAck {
  id: string;
  emailed: boolean;
}
