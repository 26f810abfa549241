import { useMemo } from "react";
import { LineGlyph } from "../components/ToolGlyph";
import { TriStateCheckbox } from "../components/TriStateCheckbox";
import { formatBytes, formatCount } from "../format/format";
import type { CatalogItem } from "../native/types";
import { useController, pick, usePageState } from "../state/context";
import type { PageController } from "../state/controller";
import {
  fileCountTitle,
  hasActiveFilter,
  headLine,
  nextSort,
  passesFilters,
  sortFiles,
  storageSegments,
  type LargeFilesSortKey,
  type LargeFilesViewState,
} from "../state/largeFiles";
import { triState } from "../state/selection";
import { FILE_COLUMNS, FileList } from "./largeFiles/FileList";
import { Filters } from "./largeFiles/Filters";
import { PreviewPanel } from "./largeFiles/PreviewPanel";
import { StorageBar } from "./largeFiles/StorageBar";

export const LARGE_FILES_ID = "large_files";

// One empty list for "not loaded yet", so the memos below keep their value across renders.
const NO_FILES: CatalogItem[] = [];

const SORT_LABELS: Record<LargeFilesSortKey, string> = {
  name: "Name",
  location: "Location",
  modified: "Modified",
  size: "Size",
};

export function LargeFiles() {
  const controller = useController();
  const state = usePageState(pick("deselectedIds", "itemsByCategory", "largeFiles", "scanning"));
  const view = state.largeFiles;
  const deselected = state.deselectedIds;
  const all = state.itemsByCategory[LARGE_FILES_ID] ?? NO_FILES;

  const listed = useMemo(() => {
    // The age filters count from when the list is worked out, as the list is shown.
    // eslint-disable-next-line react-hooks/purity
    const now = Date.now();
    return sortFiles(
      all.filter((item) => passesFilters(item, view, now)),
      view.sortKey,
      view.sortDir,
    );
  }, [all, view]);

  const current = listed.find((item) => item.id === view.currentId) ?? listed[0] ?? null;
  const listedBytes = listed.reduce((sum, item) => sum + item.bytes, 0);
  const listedSelected = listed.filter((item) => !deselected.has(item.id));
  const segments = storageSegments(listed);

  return (
    <div className="bw-view mx-auto flex max-w-[1200px] flex-col gap-4 p-6 max-[640px]:p-3">
      <header>
        <h1 className="text-2xl font-semibold tracking-tight">Large Files</h1>
        <p className="mt-1 text-sm text-muted">
          {headLine(view.minBytes > 0 ? formatBytes(view.minBytes) : null, view.minDays)}
        </p>
      </header>
      <Filters view={view} onChange={(change) => controller.navigation.updateLargeFiles(change)} />
      <div className="grid grid-cols-[minmax(0,1fr)_300px] items-start gap-4 max-[980px]:grid-cols-1">
        <div className="flex min-w-0 flex-col gap-4">
          <section className="bw-card flex min-w-0 flex-col p-0" aria-label="Large files">
            <header className="flex flex-wrap items-center gap-3 border-b border-line px-4 py-3">
              <h2 className="text-sm font-semibold">{fileCountTitle(listed.length)}</h2>
              <span className="text-xs text-muted">
                Total size: <span className="font-mono">{formatBytes(listedBytes)}</span>
              </span>
              <span className="text-xs text-muted">{formatCount(listedSelected.length)} selected</span>
            </header>
            {listed.length > 0 ? (
              <>
                <FileList
                  head={
                    <TableHead
                      controller={controller}
                      listed={listed}
                      flags={listed.map((item) => !deselected.has(item.id))}
                      view={view}
                    />
                  }
                  key={`${view.sortKey}:${view.sortDir}`}
                  items={listed}
                  currentId={current?.id ?? null}
                  deselected={deselected}
                />
              </>
            ) : (
              <EmptyList scanning={state.scanning} filtered={hasActiveFilter(view)} />
            )}
          </section>
          {segments.length > 0 && <StorageBar segments={segments} total={listedBytes} />}
        </div>
        <PreviewPanel item={current} />
      </div>
      <ActionBar all={all} />
    </div>
  );
}

function TableHead({
  controller,
  listed,
  flags,
  view,
}: {
  controller: PageController;
  listed: CatalogItem[];
  flags: boolean[];
  view: LargeFilesViewState;
}) {
  const check = triState(flags);
  const name = check === "checked" ? "Deselect all visible files" : "Select all visible files";
  const sortButton = (key: LargeFilesSortKey) => {
    const label = SORT_LABELS[key];
    const lower = label.toLowerCase();
    const active = view.sortKey === key;
    const status = active ? `currently ${view.sortDir === "asc" ? "ascending" : "descending"}` : "not active";
    return (
      <button
        type="button"
        title={`Sort by ${lower}`}
        aria-label={`Sort by ${lower}, ${status}`}
        onClick={() => controller.navigation.updateLargeFiles(nextSort(view, key))}
        className={`bw-button-plain px-0 py-0.5 text-xs ${active ? "font-semibold text-ink" : ""}`}
      >
        {label}
        {active && <span aria-hidden="true">{view.sortDir === "asc" ? " ↑" : " ↓"}</span>}
      </button>
    );
  };
  // The same columns as a file row: the name and the location under it share one column.
  return (
    <div className="flex items-center gap-3 px-4 py-2 text-xs text-muted max-[640px]:flex-wrap">
      <TriStateCheckbox
        state={check}
        label={name}
        title={name}
        onToggle={() => controller.selection.setItems(listed, check !== "checked")}
      />
      <div className={`flex min-w-0 flex-1 items-center gap-3 max-[640px]:flex-none ${FILE_COLUMNS.iconInset}`}>
        {sortButton("name")}
        <span aria-hidden="true">·</span>
        {sortButton("location")}
      </div>
      <div className={`${FILE_COLUMNS.date} flex justify-end max-[640px]:w-auto`}>{sortButton("modified")}</div>
      <div className={`${FILE_COLUMNS.size} flex justify-end max-[640px]:w-auto`}>{sortButton("size")}</div>
      <div className={`${FILE_COLUMNS.reveal} max-[640px]:hidden`} aria-hidden="true" />
    </div>
  );
}

function EmptyList({ scanning, filtered }: { scanning: boolean; filtered: boolean }) {
  let texts: [string, string];
  if (scanning) texts = ["Scanning this Mac", "Results appear here as each scanner finishes."];
  else if (filtered)
    texts = [
      "No matching items found",
      "No scanned files match all active filters. Try a smaller size, a shorter age, or a different location or type.",
    ];
  else texts = ["No matching items found", "No files were found in the last scan. Run a new scan to refresh the list."];
  return (
    <div className="px-4 py-10 text-center">
      <p className="font-semibold">{texts[0]}</p>
      <p className="text-sm text-muted">{texts[1]}</p>
    </div>
  );
}

/** Counts every file of the category that is not deselected, whatever the filters show. */
function ActionBar({ all }: { all: CatalogItem[] }) {
  const controller = useController();
  const state = usePageState(pick("cleaning", "deselectedIds", "preparingPreview", "scanning"));
  const chosen = all.filter((item) => !state.deselectedIds.has(item.id));
  const bytes = chosen.reduce((sum, item) => sum + item.bytes, 0);
  const blocked = state.scanning || state.cleaning || state.preparingPreview || bytes === 0;
  return (
    <section aria-label="Selected large files" className="bw-card bw-sticky-bar flex flex-wrap items-center gap-4 py-3">
      <p className="min-w-0 flex-1 basis-48 text-sm">
        {formatCount(chosen.length)} {chosen.length === 1 ? "file" : "files"} selected{" "}
        <span className="font-mono font-semibold">{formatBytes(bytes)}</span>
      </p>
      <button
        type="button"
        className="bw-button-primary"
        disabled={blocked}
        onClick={() => void controller.review.open({ items: chosen })}
      >
        <LineGlyph name="eye" size={14} /> Review cleanup
      </button>
    </section>
  );
}
