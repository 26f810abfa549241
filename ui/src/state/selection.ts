// The selection model shared by every view: a flag per category plus the ids left out.
import type { CatalogItem, CategoryStatus, CategorySummary, Tier } from "../native/types";

/** The page's own status beside the native ones: announced, but the scan was cancelled first. */
export const NOT_SCANNED = "not_scanned";
export type RowStatus = CategoryStatus | typeof NOT_SCANNED;

export interface CategoryRow extends Omit<CategorySummary, "status"> {
  status: RowStatus;
  selected: boolean;
  /** The scan finished with a note in place of the hint it announced: places it left out. */
  noted?: boolean;
}

export type Categories = Record<string, CategoryRow>;

/** Stands for a stopped container daemon: shown, never selected, never cleaned. */
export const PSEUDO_ITEM_ID = "docker:daemon_down";
/** Feeds only the Trash buttons; left out of every list, total and selection. */
export const TRASH_ID = "trash";

const SELECTABLE_STATUSES = new Set(["ready", "error", "partial"]);
const MEASURED_STATUSES = new Set(["ready", "partial"]);
const FINISHED_STATUSES = new Set(["ready", "error", "partial", "unavailable"]);

/** A row whose items can be ticked; one that ran out of time before finding any has none. */
export function isSelectable(row: CategoryRow): boolean {
  return !row.measure_only && SELECTABLE_STATUSES.has(row.status) && !isUnmeasured(row);
}

export function isFinished(row: CategoryRow): boolean {
  return FINISHED_STATUSES.has(row.status);
}

export function isItemSelected(item: CatalogItem, categories: Categories, deselected: ReadonlySet<string>): boolean {
  if (item.id === PSEUDO_ITEM_ID) return false;
  return (categories[item.category_id]?.selected ?? false) && !deselected.has(item.id);
}

/** A row from a "scan:category" payload: a known category keeps the user's choice. */
export function rowFromSummary(previous: CategoryRow | undefined, summary: CategorySummary): CategoryRow {
  const selected = previous ? previous.selected : summary.selected_by_default && !summary.measure_only;
  const noted =
    summary.status === "ready" && previous?.status === "scanning" && summary.rebuild_hint !== previous.rebuild_hint;
  return { ...summary, selected, noted };
}

export function listedRows(categories: Categories): CategoryRow[] {
  return Object.values(categories).filter((row) => row.category_id !== TRASH_ID);
}

/** The category flag follows its items: on while any item is still ticked. */
export function syncedFlag(
  row: CategoryRow,
  items: readonly CatalogItem[] | undefined,
  deselected: ReadonlySet<string>,
): boolean {
  const real = (items ?? []).filter((item) => item.id !== PSEUDO_ITEM_ID);
  if (real.length === 0 || row.measure_only) return row.selected;
  return real.some((item) => !deselected.has(item.id));
}

export interface TierBytes {
  safe: number;
  rebuildable: number;
  optional: number;
  dangerous: number;
}

/**
 * What each measured category adds, by tier. A category whose items the page holds adds the items
 * no earlier category listed: one file listed by two categories is reclaimed once.
 */
export function tierBytes(
  categories: Categories,
  itemsByCategory: Readonly<Record<string, readonly CatalogItem[]>> = {},
): TierBytes {
  const totals: TierBytes = { safe: 0, rebuildable: 0, optional: 0, dangerous: 0 };
  const counted = new Set<string>();
  for (const row of listedRows(categories)) {
    if (row.measure_only || !MEASURED_STATUSES.has(row.status)) continue;
    if (!(row.tier in totals)) continue;
    const items = itemsByCategory[row.category_id];
    totals[row.tier] += items ? uncountedBytes(items, counted).bytes : row.bytes;
  }
  return totals;
}

/** What the rows hold, a file two of them list counted once where the page holds their items. */
export function rowsFigures(
  rows: readonly CategoryRow[],
  itemsByCategory: Readonly<Record<string, readonly CatalogItem[]>>,
): { bytes: number; files: number } {
  const counted = new Set<string>();
  let bytes = 0;
  let files = 0;
  for (const row of rows) {
    const items = itemsByCategory[row.category_id];
    const added = items ? uncountedBytes(items, counted) : { bytes: row.bytes, files: row.file_count };
    bytes += added.bytes;
    files += added.files;
  }
  return { bytes, files };
}

/** The bytes and files of the items not yet in `counted`, which then holds them too. */
function uncountedBytes(items: readonly CatalogItem[], counted: Set<string>, skip?: ReadonlySet<string>) {
  let bytes = 0;
  let files = 0;
  for (const item of items) {
    if (item.id === PSEUDO_ITEM_ID || skip?.has(item.id) || counted.has(item.id)) continue;
    counted.add(item.id);
    bytes += item.bytes;
    files += item.file_count;
  }
  return { bytes, files };
}

export function reclaimable(totals: TierBytes): number {
  return totals.safe + totals.rebuildable + totals.optional + totals.dangerous;
}

export function isMeasuredStatus(row: CategoryRow): boolean {
  return MEASURED_STATUSES.has(row.status);
}

export function selectedFigures(
  categories: Categories,
  itemsByCategory: Record<string, CatalogItem[]>,
  deselected: ReadonlySet<string>,
): { bytes: number; count: number } {
  let bytes = 0;
  let count = 0;
  // An item two categories list is one item, counted where it is first met.
  const counted = new Set<string>();
  for (const row of listedRows(categories)) {
    if (!row.selected || !isSelectable(row)) continue;
    const items = itemsByCategory[row.category_id];
    if (items) {
      // Files, as the category rows and the review count them: opening a category's list
      // changes no figure.
      const added = uncountedBytes(items, counted, deselected);
      bytes += added.bytes;
      count += added.files;
    } else {
      bytes += row.bytes;
      count += row.file_count;
    }
  }
  return { bytes, count };
}

export const UNMEASURED_HINT = "Ran out of time before anything was measured";

/** A check that ran out of time before it found anything: its size is unknown, not 0. */
export function isUnmeasured(row: CategoryRow): boolean {
  return row.status === "error" && row.bytes === 0 && row.file_count === 0;
}

/**
 * Whether a row shows in the counts and groups: still scanning, not scanned, not measured in
 * time, something measured, or a note of what the scan left out.
 */
export function isShown(row: CategoryRow): boolean {
  return (
    row.status === "scanning" ||
    row.status === NOT_SCANNED ||
    isUnmeasured(row) ||
    row.bytes > 0 ||
    row.file_count > 0 ||
    row.noted === true
  );
}

/** A cancelled scan: the rows it announced but never finished say so rather than "Scanning". */
export function markUnfinished(categories: Categories): Categories {
  const marked: Categories = {};
  for (const [id, row] of Object.entries(categories)) {
    marked[id] = row.status === "scanning" ? { ...row, status: NOT_SCANNED, selected: false } : row;
  }
  return marked;
}

export function tierCounts(categories: Categories): { all: number } & Record<Tier, number> {
  const counts = { all: 0, safe: 0, rebuildable: 0, optional: 0, dangerous: 0 };
  for (const row of listedRows(categories)) {
    if (!isShown(row)) continue;
    counts.all += 1;
    if (row.tier in counts) counts[row.tier] += 1;
  }
  return counts;
}

export function topOpportunities(categories: Categories): CategoryRow[] {
  return listedRows(categories)
    .filter((row) => row.bytes > 0)
    .sort((a, b) => b.bytes - a.bytes)
    .slice(0, 6);
}

export type TriState = "checked" | "mixed" | "unchecked";

/** A group checkbox over its selectable members. */
export function triState(flags: readonly boolean[]): TriState {
  if (flags.length === 0) return "unchecked";
  const on = flags.filter(Boolean).length;
  if (on === flags.length) return "checked";
  return on > 0 ? "mixed" : "unchecked";
}

export const TIER_LABELS: Record<string, string> = {
  safe: "Safe",
  rebuildable: "Rebuildable",
  optional: "Review",
};

export function tierLabel(tier: string): string {
  return TIER_LABELS[tier] ?? tier.charAt(0).toUpperCase() + tier.slice(1);
}

const rowCollator = new Intl.Collator();

/** Rows by display name (the locale's order), item count or size; ties by name, ascending. */
export function compareCategoryRows(key: "size" | "name" | "items", direction: number) {
  return (a: CategoryRow, b: CategoryRow) => {
    let order: number;
    if (key === "name") order = rowCollator.compare(a.display_name, b.display_name);
    else if (key === "items") order = a.file_count - b.file_count;
    else order = a.bytes - b.bytes;
    return order * direction || rowCollator.compare(a.display_name, b.display_name);
  };
}
