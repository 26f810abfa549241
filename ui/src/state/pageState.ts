// The page state, held in one place for the life of the window.
import type {
  CatalogItem,
  CleanPreview,
  CleanResult,
  ImpactReport,
  LifetimeStats,
  Settings,
  VolumeInfo,
} from "../native/types";
import { LARGE_FILES_DEFAULTS, type LargeFilesViewState } from "./largeFiles";
import type { OutcomeKind, OutcomeTone, ReviewedItems } from "./cleanOutcome";
import { CLOSED_REVIEW, type ReviewState } from "./reviewState";
import type { Categories } from "./selection";
import type { SortDirection } from "./sort";
import { IDLE_UPDATE, type UpdateState } from "./updateState";

export type View = "home" | "results" | "developer" | "large-files" | "applications" | "settings";
export type TierFilter = "all" | "safe" | "rebuildable" | "optional";
export type CleanupSortKey = "size" | "name" | "items";

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: string;
  kind: "info" | OutcomeTone;
  title: string;
  body?: string;
  action?: ToastAction;
}

export interface DrillDownState {
  categoryId: string | null;
  items: CatalogItem[];
  loading: boolean;
  filter: string;
  sortKey: "size" | "name";
  sortDir: SortDirection;
  rescanningItemId: string | null;
  expandingItemId: string | null;
  generation: number;
}

export interface CleanupViewState {
  search: string;
  tierFilter: TierFilter;
  currentCategory: string | null;
  sortKey: CleanupSortKey;
  sortDir: SortDirection;
}

/** The dialogs kept in the page's dialog list. */
export type Dialog =
  | { kind: "first-scan" }
  | { kind: "empty-trash" }
  | { kind: "full-disk-access" }
  | { kind: "privacy" }
  | { kind: "impact"; report: ImpactReport }
  | { kind: "feedback"; feedbackKind: string };

export interface FinishedClean {
  result: CleanResult;
  mode: OutcomeKind;
  /** The items the review held, for the names of skipped items and to tell prunes apart. */
  reviewed: ReviewedItems;
}

export interface FeedbackState {
  /** Kept across openings of the dialog. */
  email: string;
  message: string;
  sending: boolean;
  error: string | null;
  /** The confirmation shown after a successful send. */
  result: string | null;
}

/**
 * "Save and rescan" under way, and how the last one ended when nothing was saved: with no answer
 * to the notification permission request, or refused by the native side.
 */
export interface SettingsSaveState {
  step: "idle" | "asking-permission" | "saving";
  notSaved: "no-permission-answer" | "refused" | null;
}

export const IDLE_SETTINGS_SAVE: SettingsSaveState = { step: "idle", notSaved: null };

export interface PageState {
  volumes: VolumeInfo[];
  categories: Categories;
  itemsByCategory: Record<string, CatalogItem[]>;
  deselectedIds: ReadonlySet<string>;
  scanning: boolean;
  scanJobId: string | null;
  rescanningCategory: string | null;
  scanStartedAt: number | null;
  scanSeconds: number;
  lastScanAt: number | null;
  lastScanDurationMs: number | null;
  /** The running scan was asked to stop. */
  scanCancelRequested: boolean;
  /** The last scan ended cancelled, before every category finished. */
  lastScanCancelled: boolean;
  preview: CleanPreview | null;
  preparingPreview: boolean;
  review: ReviewState;
  /** On from the start of a clean until its "clean:done"; the job id follows the reply. */
  cleaning: boolean;
  cleaningJobId: string | null;
  /** The Trash item count the Full Disk Access and Empty Trash dialogs show. */
  trashNotedCount: number;
  emptyingTrash: boolean;
  feedback: FeedbackState;
  update: UpdateState;
  /** The last clean's result and how it removed the files, shown until dismissed or a new scan. */
  lastClean: FinishedClean | null;
  pageSettings: Settings;
  savedSettings: Settings;
  settingsSave: SettingsSaveState;
  notificationPermission: string;
  appVersion: string;
  lifetimeStats: LifetimeStats | null;
  errorText: string | null;
  accessNotice: boolean;
  accessStillLocked: boolean;
  /** Set by the first locked Trash of a scan; reset by every full scan. */
  trashAccessNoted: boolean;
  view: View;
  settingsLoaded: boolean;
  splashShown: boolean;
  toasts: Toast[];
  appearanceBusy: boolean;
  systemPrefersDark: boolean;
  drill: DrillDownState;
  cleanup: CleanupViewState;
  largeFiles: LargeFilesViewState;
  dialogs: Dialog[];
}

export const DEFAULT_SETTINGS: Settings = {
  expert_mode: true,
  downloads_age_days: 30,
  keep_android_avds: 1,
  large_file_min_bytes: 104857600,
  large_file_age_days: 90,
  skip_delete_phrase: false,
  scan_safe: true,
  scan_rebuildable: true,
  scan_optional: true,
  excluded_paths: [],
  confirm_large_items: true,
  confirm_large_bytes: 5_000_000_000,
  reminder_enabled: false,
  reminder_interval_value: 14,
  reminder_interval_unit: "days",
  reminder_next_at_ms: null,
  appearance: "dark",
  permission_setup_complete: false,
};

export const EMPTY_DRILL: DrillDownState = {
  categoryId: null,
  items: [],
  loading: false,
  filter: "",
  sortKey: "size",
  sortDir: "desc",
  rescanningItemId: null,
  expandingItemId: null,
  generation: 0,
};

export function initialPageState(): PageState {
  return {
    volumes: [],
    categories: {},
    itemsByCategory: {},
    deselectedIds: new Set(),
    scanning: false,
    scanJobId: null,
    rescanningCategory: null,
    scanStartedAt: null,
    scanSeconds: 0,
    lastScanAt: null,
    lastScanDurationMs: null,
    scanCancelRequested: false,
    lastScanCancelled: false,
    preview: null,
    preparingPreview: false,
    review: CLOSED_REVIEW,
    cleaning: false,
    cleaningJobId: null,
    trashNotedCount: 0,
    emptyingTrash: false,
    feedback: { email: "", message: "", sending: false, error: null, result: null },
    update: IDLE_UPDATE,
    lastClean: null,
    pageSettings: DEFAULT_SETTINGS,
    savedSettings: DEFAULT_SETTINGS,
    settingsSave: IDLE_SETTINGS_SAVE,
    notificationPermission: "not-determined",
    appVersion: "0.1.0",
    lifetimeStats: null,
    errorText: null,
    accessNotice: false,
    accessStillLocked: false,
    trashAccessNoted: false,
    view: "home",
    settingsLoaded: false,
    splashShown: true,
    toasts: [],
    appearanceBusy: false,
    systemPrefersDark: true,
    drill: EMPTY_DRILL,
    cleanup: { search: "", tierFilter: "all", currentCategory: null, sortKey: "size", sortDir: "desc" },
    largeFiles: LARGE_FILES_DEFAULTS,
    dialogs: [],
  };
}

export function shownTheme(state: Pick<PageState, "pageSettings" | "systemPrefersDark">): "light" | "dark" {
  const appearance = state.pageSettings.appearance;
  if (appearance === "system") return state.systemPrefersDark ? "dark" : "light";
  return appearance === "light" ? "light" : "dark";
}
