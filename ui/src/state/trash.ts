// The short figure, tooltip and enabled state of the "Empty Trash" buttons.
import { countText, formatBytes } from "../format/format";
import { NOT_SCANNED, TRASH_ID, type CategoryRow, type Categories } from "./selection";

/** A Trash whose measure ran out of time: its entries are known (or not), its size is not. */
export function trashNotMeasured(trash: CategoryRow): boolean {
  return !trash.permission_error && (trash.status === "partial" || trash.status === "error");
}

/** Whether the scan in hand has measured the Trash: not while it runs, nor when a cancel stopped it. */
export function trashMeasuredNow(trash: CategoryRow | undefined): trash is CategoryRow {
  return (
    trash !== undefined && trash.status !== "pending" && trash.status !== "scanning" && trash.status !== NOT_SCANNED
  );
}

export function trashFigure(categories: Categories): { short: string; tooltip: string; hasContent: boolean } {
  const trash = categories[TRASH_ID];
  if (!trash) return { short: "0 B", tooltip: "Scan first to measure Trash", hasContent: false };
  if (trash.status === "scanning") return { short: "…", tooltip: "Measuring Trash…", hasContent: false };
  if (trash.status === NOT_SCANNED)
    return { short: "Not scanned", tooltip: "The scan was cancelled before Trash was measured", hasContent: false };
  const count = countText(trash.file_count, "item");
  if (trashNotMeasured(trash)) {
    const known = trash.file_count > 0;
    return {
      short: known ? `${count}, not measured` : "Not measured",
      tooltip: `Empty Trash · Size not measured${known ? ` · ${count}` : ""}`,
      hasContent: true,
    };
  }
  const hasContent = trash.bytes > 0 || trash.file_count > 0 || trash.permission_error;
  if (trash.permission_error && trash.bytes === 0)
    return { short: "Needs access", tooltip: "Full Disk Access needed to empty Trash", hasContent };
  if (trash.bytes === 0 && trash.file_count === 0) return { short: "0 B", tooltip: "Trash is empty", hasContent };
  const size = trash.bytes > 0 ? formatBytes(trash.bytes) : "Size unavailable";
  return {
    short: trash.bytes > 0 ? formatBytes(trash.bytes) : count,
    tooltip: `Empty Trash · ${size} · ${count}`,
    hasContent,
  };
}
