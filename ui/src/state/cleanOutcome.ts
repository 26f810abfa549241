// What the page says about a clean before and after it runs. The after-clean toast and notice
// are built from the result alone (bytes freed, items skipped), never from what was asked; the
// items the review held only lend names and tell a tool's prune from a move to the Trash.
import { countText, formatBytes } from "../format/format";
import type { CatalogItem, CleanPreview, CleanResult, PartlyCleaned } from "../native/types";
import type { CleanMode } from "./reviewState";
import { isolatedName } from "../format/shownName";

/** A clean in one of its modes, or the emptying of the Trash. */
export type OutcomeKind = CleanMode | "empty-trash";
export type OutcomeTone = "success" | "warning" | "danger";

export interface SkippedLine {
  itemId: string;
  name: string;
  path: string | null;
  reason: string;
}

export interface OutcomeToast {
  kind: OutcomeTone;
  title: string;
  body: string;
  /** Whether the toast offers "Empty Trash": something went to the Trash. */
  emptyTrash: boolean;
}

export interface OutcomeNotice {
  tone: OutcomeTone;
  text: string;
  skipped: SkippedLine[];
  emptyTrash: boolean;
}

export interface CleanOutcome {
  toast: OutcomeToast;
  /** Null when there is nothing to keep on screen (an emptied Trash that kept nothing). */
  notice: OutcomeNotice | null;
}

/** The reviewed items by id: what the page knew of the selection when the clean started. */
export type ReviewedItems = ReadonlyMap<string, CatalogItem>;

const NO_ITEMS: ReviewedItems = new Map();

/** The reason the native side gives every item a cancel kept from being tried. */
const CANCELLED = "cancelled";
const CANCELLED_TITLE = "Clean cancelled";

/** Items a tool removes with its own prune command: nothing of them goes to the Trash. */
export const isPrune = (item: CatalogItem) => item.logical_kind !== "fs_tree";

export interface PruneShare {
  count: number;
  bytes: number;
  files: number;
}

export function pruneShare(items: Iterable<CatalogItem>): PruneShare {
  const share = { count: 0, bytes: 0, files: 0 };
  for (const item of items) {
    if (!isPrune(item)) continue;
    share.count += 1;
    share.bytes += item.bytes;
    share.files += item.file_count;
  }
  return share;
}

/** "1 item (1.92 GB) is removed by its tool’s own prune and cannot be put back." and the past form. */
function pruneSentence(share: PruneShare, tense: "future" | "past", tail = ""): string {
  const one = share.count === 1;
  const verb = tense === "past" ? (one ? "was" : "were") : one ? "is" : "are";
  return `${countText(share.count, "item")} (${formatBytes(share.bytes)}) ${verb} removed by ${
    one ? "its" : "their"
  } tool’s own prune and cannot be put back${tail}.`;
}

/** The review's line on prunes in the selection, or null when it holds none. */
export function reviewPruneNote(items: Iterable<CatalogItem>): string | null {
  const share = pruneShare(items);
  return share.count > 0 ? pruneSentence(share, "future", " from the Trash") : null;
}

/** The final confirmation's text: the Trash figures count only what goes to the Trash. */
export function confirmationText(preview: CleanPreview, mode: CleanMode, items: Iterable<CatalogItem>): string {
  const share = pruneShare(items);
  const prune = share.count > 0 ? pruneSentence(share, "future") : "";
  if (mode === "permanent") {
    const text = `This removes ${countText(preview.files, "item")} and ${formatBytes(preview.bytes)} from disk right away. You cannot undo this.`;
    return prune ? `${text} ${prune}` : text;
  }
  const files = Math.max(0, preview.files - share.files);
  const bytes = Math.max(0, preview.bytes - share.bytes);
  // Only prunes selected: nothing moves to the Trash, so there is nothing to put back from it.
  if (share.count > 0 && bytes === 0 && files === 0) return prune;
  const text = `This moves ${countText(files, "item")} and ${formatBytes(bytes)} to Trash. You can put them back from there.`;
  return prune ? `${text} ${prune}` : text;
}

const lastComponent = (path: string) => path.replace(/\/+$/, "").split("/").pop() || path;

function skippedLines(result: CleanResult, reviewed: ReviewedItems): SkippedLine[] {
  return result.skipped.map((skip) => ({
    itemId: skip.item_id,
    name: reviewed.get(skip.item_id)?.display_name ?? (skip.path ? lastComponent(skip.path) : skip.item_id),
    path: skip.path,
    reason: skip.reason,
  }));
}

/** "Partly cleaned, 1.5 MB and 2 files went: <why the rest stayed>" */
export const partlyReason = (part: PartlyCleaned) =>
  `Partly cleaned, ${formatBytes(part.freed_bytes)} and ${countText(part.files, "file")} went: ${part.reason}`;

/** The partly cleaned items, each with what went of it and why the rest stayed. */
function partlyLines(result: CleanResult, reviewed: ReviewedItems): SkippedLine[] {
  return result.partly_cleaned.map((part) => ({
    itemId: part.item_id,
    name: reviewed.get(part.item_id)?.display_name ?? (part.path ? lastComponent(part.path) : part.item_id),
    path: part.path,
    reason: partlyReason(part),
  }));
}

/** " 1 item was partly cleaned: <why the rest stayed>." or "" when none was. */
function partlySentence(result: CleanResult): string {
  const parts = result.partly_cleaned;
  if (parts.length === 0) return "";
  const verb = parts.length === 1 ? "was" : "were";
  return ` ${countText(parts.length, "item")} ${verb} partly cleaned: ${parts[0]?.reason ?? ""}.`;
}

/** " (2.0 MB)" for what stayed, when the result counts any bytes for it. */
function leftSize(result: CleanResult): string {
  const left = result.requested_bytes - result.freed_bytes;
  return left > 0 ? ` (${formatBytes(left)})` : "";
}

/** No item removed and no byte freed: a folder removed in part before it failed frees some. */
const nothingRemoved = (result: CleanResult) => result.files_moved === 0 && result.freed_bytes === 0;

/**
 * What an emptying freed. Finder empties a Trash it does not let us measure and reports the items
 * it removed but no bytes: then the items are told, not a size of nothing.
 */
function trashFreedText(result: CleanResult): string {
  if (result.freed_bytes === 0 && result.files_moved > 0)
    return `${countText(result.files_moved, "item")} permanently removed.`;
  return `${formatBytes(result.freed_bytes)} permanently freed from disk.`;
}

function emptyTrashOutcome(result: CleanResult): CleanOutcome {
  const freed = trashFreedText(result);
  const count = result.skipped.length;
  // An entry emptied in part is no skip: what went of it is freed, and the rest stayed.
  const partly = partlySentence(result);
  if (count === 0 && partly === "")
    return { toast: { kind: "success", title: "Trash emptied", body: freed, emptyTrash: false }, notice: null };
  const stayed = `${countText(count, "item")} stayed in Trash`;
  const skipped = [...skippedLines(result, NO_ITEMS), ...partlyLines(result, NO_ITEMS)];
  const first = isolatedName(result.skipped[0]?.reason ?? "");
  if (nothingRemoved(result)) {
    return {
      toast: { kind: "danger", title: "Trash not emptied", body: `${stayed}: ${first}`, emptyTrash: false },
      notice: {
        tone: "danger",
        text: `Nothing was deleted. ${stayed}${leftSize(result)}.`,
        skipped,
        emptyTrash: false,
      },
    };
  }
  const text = count > 0 ? `${freed} ${stayed}${leftSize(result)}.${partly}` : `${freed}${partly}`;
  return {
    toast: { kind: "warning", title: "Trash partly emptied", body: text, emptyTrash: false },
    notice: { tone: "warning", text, skipped, emptyTrash: false },
  };
}

/**
 * The toast and the notice after a clean (mode "trash" or "permanent") or after emptying the
 * Trash ("empty-trash", `result` being its reply).
 */
export function describeOutcome(
  result: CleanResult,
  kind: OutcomeKind,
  reviewed: ReviewedItems = NO_ITEMS,
): CleanOutcome {
  if (kind === "empty-trash") return emptyTrashOutcome(result);
  const permanent = kind === "permanent";
  const skippedIds = new Set(result.skipped.map((skip) => skip.item_id));
  const removed = [...reviewed.values()].filter((item) => !skippedIds.has(item.id));
  const pruned = pruneShare(removed);
  // Without the reviewed items (a clean this page did not start) everything counts as moved.
  const movedFiles = reviewed.size === 0 || removed.some((item) => !isPrune(item));
  const prune = pruned.count > 0 ? ` ${pruneSentence(pruned, "past")}` : "";
  const partly = partlySentence(result);
  const skipped = [...skippedLines(result, reviewed), ...partlyLines(result, reviewed)];
  const count = result.skipped.length;
  const emptyTrash = !permanent && movedFiles;
  const freed = formatBytes(result.freed_bytes);
  const toTrash = formatBytes(Math.max(0, result.freed_bytes - pruned.bytes));

  if (count > 0) {
    // A prune is removed by its tool, not moved.
    const onlyPrunes = result.skipped.every((skip) => {
      const entry = reviewed.get(skip.item_id);
      return entry !== undefined && isPrune(entry);
    });
    const verb = permanent ? "deleted" : onlyPrunes ? "removed" : "moved";
    // Items the cancel reached were not tried: they are told apart from those that failed.
    const stopped = result.skipped.filter((skip) => skip.reason === CANCELLED).length;
    const refused = count - stopped;
    const told = [
      refused > 0 ? `${countText(refused, "item")} could not be ${verb}` : "",
      stopped > 0 ? `${countText(stopped, "item")} ${stopped === 1 ? "was" : "were"} not ${verb}` : "",
    ]
      .filter((part) => part !== "")
      .join(". ");
    if (nothingRemoved(result)) {
      const nothing = permanent
        ? "Nothing was deleted."
        : onlyPrunes
          ? "Nothing was removed."
          : "Nothing was moved to Trash.";
      if (stopped > 0) {
        const text = refused > 0 ? `${nothing} ${told}${leftSize(result)}.` : nothing;
        return {
          toast: { kind: "warning", title: CANCELLED_TITLE, body: text, emptyTrash: false },
          notice: { tone: "warning", text, skipped, emptyTrash: false },
        };
      }
      const first = isolatedName(result.skipped[0]?.reason ?? "");
      return {
        toast: { kind: "danger", title: `Nothing was ${verb}`, body: `${told}: ${first}`, emptyTrash: false },
        notice: { tone: "danger", text: `${nothing} ${told}${leftSize(result)}.`, skipped, emptyTrash: false },
      };
    }
    const done = permanent ? `Deleted ${freed} permanently. ` : movedFiles ? `Moved ${toTrash} to Trash. ` : "";
    const text = `${done}${told}${leftSize(result)}.${partly}${prune}`;
    const title = stopped > 0 ? CANCELLED_TITLE : `Some items were not ${verb}`;
    return {
      toast: { kind: "warning", title, body: text, emptyTrash },
      notice: { tone: "warning", text, skipped, emptyTrash },
    };
  }

  if (partly) {
    // Nothing skipped, yet some items kept a part: a warning that says what stayed and why.
    const done = permanent ? `Deleted ${freed} permanently.` : `Moved ${toTrash} to Trash.`;
    const text = `${done}${partly}${prune}`;
    return {
      toast: { kind: "warning", title: "Some items were partly cleaned", body: text, emptyTrash },
      notice: { tone: "warning", text, skipped, emptyTrash },
    };
  }
  if (permanent) {
    return {
      toast: { kind: "success", title: "Deleted permanently", body: `${freed} freed.${prune}`, emptyTrash: false },
      notice: { tone: "success", text: `Deleted ${freed} permanently.${prune}`, skipped, emptyTrash: false },
    };
  }
  if (!movedFiles) {
    // Every removed item was a tool's prune: the Trash did not grow.
    const text = prune.trim();
    return {
      toast: { kind: "success", title: "Removed by the tool", body: text, emptyTrash: false },
      notice: { tone: "success", text, skipped, emptyTrash: false },
    };
  }
  return {
    toast: {
      kind: "success",
      title: "Moved to Trash",
      body: `${toTrash} moved. Empty Trash when you’re ready to free disk space.${prune}`,
      emptyTrash: true,
    },
    notice: {
      tone: "success",
      text: `Moved ${toTrash} to Trash. Empty Trash to free space on disk.${prune}`,
      skipped,
      emptyTrash: true,
    },
  };
}
