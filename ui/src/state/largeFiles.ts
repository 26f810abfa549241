// The Large Files view's model: its kept state, the file classes and locations, filters and sort.
import { formatCount } from "../format/format";
import type { CatalogItem } from "../native/types";
import { DAY_MS } from "./reminders";
import type { SortDirection } from "./sort";

export type FileClass = "archive" | "video" | "disk-image" | "developer" | "other";
export type FileLocation = "downloads" | "desktop" | "movies" | "documents" | "library" | "other";
export type LargeFilesSortKey = "name" | "location" | "modified" | "size";

/** Kept in the page state, so it survives leaving the view until the page reloads. */
export interface LargeFilesViewState {
  minBytes: number;
  minDays: number;
  location: FileLocation | "all";
  fileClass: FileClass | "all";
  currentId: string | null;
  sortKey: LargeFilesSortKey;
  sortDir: SortDirection;
}

export const LARGE_FILES_DEFAULTS: LargeFilesViewState = {
  minBytes: 0,
  minDays: 0,
  location: "all",
  fileClass: "all",
  currentId: null,
  sortKey: "size",
  sortDir: "desc",
};

const CLASS_RULES: { fileClass: FileClass; endings?: string[]; parts?: string[] }[] = [
  { fileClass: "archive", endings: [".zip", ".rar", ".7z", ".tar", ".gz", ".bz2", ".xz"] },
  { fileClass: "video", endings: [".mov", ".mp4", ".mkv", ".avi", ".webm", ".m4v"] },
  { fileClass: "disk-image", endings: [".dmg", ".iso", ".img", ".pkg"] },
  {
    fileClass: "developer",
    parts: ["/developer/", "deriveddata", "node_modules", ".gradle", ".cargo", "/target/", ".xcarchive", ".framework"],
  },
];

export const CLASS_LABELS: Record<FileClass, string> = {
  archive: "Archives",
  video: "Videos",
  "disk-image": "Disk images",
  developer: "Developer",
  other: "Other",
};

/** The storage bar's order. */
export const STORAGE_ORDER: readonly FileClass[] = ["disk-image", "archive", "video", "developer", "other"];

/** First match wins, on "<logical_kind> <path>" in lower case. */
export function fileClass(item: Pick<CatalogItem, "logical_kind" | "path">): FileClass {
  const subject = `${item.logical_kind} ${item.path ?? ""}`.toLowerCase();
  for (const rule of CLASS_RULES) {
    if (rule.endings?.some((ending) => subject.endsWith(ending))) return rule.fileClass;
    if (rule.parts?.some((part) => subject.includes(part))) return rule.fileClass;
  }
  return "other";
}

const LOCATION_RULES: [FileLocation, string][] = [
  ["downloads", "/downloads/"],
  ["desktop", "/desktop/"],
  ["movies", "/movies/"],
  ["documents", "/documents/"],
  ["library", "/library/"],
];

export function fileLocation(item: Pick<CatalogItem, "path">): FileLocation {
  const path = (item.path ?? "").toLowerCase();
  return LOCATION_RULES.find(([, part]) => path.includes(part))?.[0] ?? "other";
}

/** The badge on the fallback icon: the name's extension, else a word for the class. */
export function typeBadge(displayName: string, cls: FileClass): string {
  const dot = displayName.lastIndexOf(".");
  if (dot > 0 && dot < displayName.length - 1)
    return displayName
      .slice(dot + 1)
      .toUpperCase()
      .slice(0, 5);
  return cls === "video" ? "MOV" : "FILE";
}

export interface LargeFilesFilters {
  minBytes: number;
  minDays: number;
  location: FileLocation | "all";
  fileClass: FileClass | "all";
}

export function passesFilters(item: CatalogItem, filters: LargeFilesFilters, now: number): boolean {
  if (filters.minBytes > 0 && item.bytes < filters.minBytes) return false;
  if (filters.minDays > 0 && (item.mtime_ms === null || item.mtime_ms > now - filters.minDays * DAY_MS)) return false;
  if (filters.location !== "all" && fileLocation(item) !== filters.location) return false;
  if (filters.fileClass !== "all" && fileClass(item) !== filters.fileClass) return false;
  return true;
}

export const hasActiveFilter = (filters: LargeFilesFilters) =>
  filters.minBytes > 0 || filters.minDays > 0 || filters.location !== "all" || filters.fileClass !== "all";

/** Digits compare as numbers; case and accents are ignored. */
export const fileCollator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

function keyOrder(key: LargeFilesSortKey, a: CatalogItem, b: CatalogItem): number {
  switch (key) {
    case "name":
      return fileCollator.compare(a.display_name, b.display_name);
    case "location":
      return fileCollator.compare(a.path ?? "", b.path ?? "");
    case "modified":
      return (a.mtime_ms ?? 0) - (b.mtime_ms ?? 0);
    case "size":
      return a.bytes - b.bytes;
  }
}

function missingKey(key: LargeFilesSortKey, item: CatalogItem): boolean {
  if (key === "modified") return item.mtime_ms === null;
  if (key === "location") return item.path === null;
  return false;
}

/** Ascending by key then name, reversed for descending; items without the key stay last. */
export function sortFiles(
  items: readonly CatalogItem[],
  key: LargeFilesSortKey,
  direction: SortDirection,
): CatalogItem[] {
  const sorted = [...items].sort((a, b) => keyOrder(key, a, b) || fileCollator.compare(a.display_name, b.display_name));
  if (direction === "desc") sorted.reverse();
  return [...sorted.filter((item) => !missingKey(key, item)), ...sorted.filter((item) => missingKey(key, item))];
}

/** The active key flips its direction; another key starts ascending for text, descending else. */
export function nextSort(
  state: Pick<LargeFilesViewState, "sortKey" | "sortDir">,
  key: LargeFilesSortKey,
): Pick<LargeFilesViewState, "sortKey" | "sortDir"> {
  if (state.sortKey === key) return { sortKey: key, sortDir: state.sortDir === "asc" ? "desc" : "asc" };
  return { sortKey: key, sortDir: key === "name" || key === "location" ? "asc" : "desc" };
}

export function headLine(minSize: string | null, minDays: number): string {
  if (minSize !== null && minDays > 0) return `Files at least ${minSize} and not modified for ${minDays} days.`;
  if (minSize !== null) return `Files at least ${minSize}, regardless of age.`;
  if (minDays > 0) return `Files not modified for ${minDays} days, regardless of size.`;
  return "All files found in the last scan, regardless of size or age.";
}

export function fileCountTitle(count: number): string {
  if (count === 0) return "No large files";
  return count === 1 ? "1 large file" : `${formatCount(count)} large files`;
}

export interface StorageSegment {
  fileClass: FileClass;
  label: string;
  bytes: number;
  /** Whole percent of the listed bytes. */
  share: number;
  /** At least 3 percent, so a small class stays visible. */
  width: number;
}

export function storageSegments(listed: readonly CatalogItem[]): StorageSegment[] {
  const totals = new Map<FileClass, number>();
  let total = 0;
  for (const item of listed) {
    const cls = fileClass(item);
    totals.set(cls, (totals.get(cls) ?? 0) + item.bytes);
    total += item.bytes;
  }
  return STORAGE_ORDER.filter((cls) => (totals.get(cls) ?? 0) > 0).map((cls) => {
    const bytes = totals.get(cls) ?? 0;
    const share = (bytes / total) * 100;
    return { fileClass: cls, label: CLASS_LABELS[cls], bytes, share: Math.round(share), width: Math.max(3, share) };
  });
}
