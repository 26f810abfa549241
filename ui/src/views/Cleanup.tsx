import { useEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { CategoryIcon } from "../components/CategoryIcon";
import { EmptyTrashButton } from "../components/EmptyTrashButton";
import { LineGlyph } from "../components/ToolGlyph";
import { TriStateCheckbox } from "../components/TriStateCheckbox";
import { SHORT_WINDOW, useMediaQuery } from "../components/useMediaQuery";
import { countText, formatBytes, formatCount } from "../format/format";
import { useController, pick, usePageState } from "../state/context";
import type { CatalogItem } from "../native/types";
import type { CleanupSortKey, TierFilter } from "../state/pageState";
import {
  compareCategoryRows,
  isMeasuredStatus,
  isSelectable,
  isShown,
  isUnmeasured,
  UNMEASURED_HINT,
  listedRows,
  NOT_SCANNED,
  rowsFigures,
  selectedFigures,
  tierCounts,
  tierLabel,
  triState,
  type CategoryRow,
} from "../state/selection";
import { trashFigure } from "../state/trash";

const GROUPS = [
  { tier: "safe", description: "Low-risk caches, logs, and temporary files." },
  { tier: "rebuildable", description: "Generated files that apps can recreate when needed." },
  { tier: "optional", description: "Personal files that need your decision before removal." },
] as const;

const FILTERS: { filter: TierFilter; label: string }[] = [
  { filter: "all", label: "All" },
  { filter: "safe", label: "Safe" },
  { filter: "rebuildable", label: "Rebuildable" },
  { filter: "optional", label: "Review" },
];

export function Cleanup() {
  const controller = useController();
  const state = usePageState(
    pick("categories", "cleaning", "cleanup", "deselectedIds", "itemsByCategory", "preparingPreview", "scanning"),
  );
  const { search, tierFilter, sortKey, sortDir, currentCategory } = state.cleanup;
  const busy = state.scanning || state.cleaning;

  const listed = useMemo(() => {
    const needle = search.trim().toLowerCase();
    return listedRows(state.categories).filter(
      (row) => row.display_name.toLowerCase().includes(needle) && (tierFilter === "all" || row.tier === tierFilter),
    );
  }, [state.categories, search, tierFilter]);

  const summaryBytes = rowsFigures(
    listed.filter((row) => row.tier !== "dangerous" && isMeasuredStatus(row)),
    state.itemsByCategory,
  ).bytes;
  const summaryItems = rowsFigures(listed, state.itemsByCategory).files;
  const counts = tierCounts(state.categories);
  const selected = useMemo(
    () => selectedFigures(state.categories, state.itemsByCategory, state.deselectedIds),
    [state.categories, state.itemsByCategory, state.deselectedIds],
  );

  const visibleSelectable = listed.filter((row) => isSelectable(row) && (row.bytes > 0 || row.file_count > 0));
  const allVisible = triState(visibleSelectable.map((row) => row.selected));
  const direction = sortDir === "asc" ? 1 : -1;
  const groups = GROUPS.map((group) => ({
    ...group,
    rows: listed.filter((row) => row.tier === group.tier && isShown(row)).sort(compareCategoryRows(sortKey, direction)),
  })).filter((group) => group.rows.length > 0);

  let empty: [string, string] | null = null;
  if (groups.length === 0) {
    if (state.scanning) empty = ["Scanning this Mac", "Results appear as scanners complete."];
    else if (Object.keys(state.categories).length === 0)
      empty = ["No scan results yet", "Start a scan to see what can be reclaimed."];
    else if (search.trim() !== "" || tierFilter !== "all")
      empty = ["No categories match", "Clear the search or choose another tier."];
    else empty = ["Nothing to clean", "This scan found no cleanup items with a measurable size."];
  }

  const trash = trashFigure(state.categories);
  const trashRow = state.categories.trash;
  const trashEnabled =
    trashRow !== undefined && trashRow.status !== "scanning" && trash.hasContent && !busy && !state.preparingPreview;
  const nextDirection = sortDir === "asc" ? "descending" : "ascending";
  const currentDirection = sortDir === "asc" ? "ascending" : "descending";

  return (
    <div className="bw-view mx-auto flex max-w-[1100px] flex-col gap-4 p-6 max-[640px]:p-3">
      <section className="flex flex-wrap items-end gap-4">
        <div className="min-w-[min(20rem,100%)] flex-1">
          <h1 className="text-2xl font-semibold tracking-tight">Cleanup</h1>
          <p className="mt-1 text-sm text-muted">
            Find reclaimable disk space, preview the exact items, and move your selection to Trash.
          </p>
        </div>
        <EmptyTrashButton disabled={!trashEnabled} />
        <input
          type="search"
          className="bw-input w-64"
          placeholder="Search cleanup categories…"
          aria-label="Search cleanup categories"
          value={search}
          onChange={(event) => controller.navigation.setSearch(event.target.value)}
        />
      </section>

      <section className="bw-card flex flex-wrap items-center gap-3 py-3">
        <p className="min-w-0 flex-1 text-sm">
          <span className="font-mono font-semibold">{formatBytes(summaryBytes)}</span>
          {" reclaimable across "}
          <span className="font-mono">{formatCount(summaryItems)}</span>
          {summaryItems === 1 ? " item" : " items"}
        </p>
        <div role="group" aria-label="Filter cleanup results" className="flex gap-1">
          {FILTERS.map(({ filter, label }) => (
            <button
              key={filter}
              type="button"
              aria-pressed={tierFilter === filter}
              onClick={() => controller.navigation.setTierFilter(filter)}
              className={`rounded-full px-3 py-1 text-xs ${
                tierFilter === filter ? "bg-accent-fill text-white" : "bg-white/5 text-muted hover:text-ink"
              }`}
            >
              {label} <span className="font-mono">{filter === "all" ? counts.all : counts[filter]}</span>
            </button>
          ))}
        </div>
      </section>

      <section className="flex flex-wrap items-center gap-3 px-1 text-sm">
        <label className="flex items-center gap-2">
          <TriStateCheckbox
            state={allVisible}
            label="Select all visible categories"
            onToggle={() =>
              void controller.selection.setCategories(
                visibleSelectable.map((row) => row.category_id),
                allVisible !== "checked",
              )
            }
          />
          <span aria-hidden="true">Select all visible categories</span>
        </label>
        <span className="text-xs text-muted">Nothing moves without confirmation.</span>
        <span className="ml-auto flex items-center gap-2">
          <span aria-hidden="true" className="text-xs text-muted">
            Sort
          </span>
          <select
            className="bw-input py-1"
            aria-label="Sort all cleanup categories by"
            value={sortKey}
            onChange={(event) => controller.navigation.setCleanupSortKey(event.target.value as CleanupSortKey)}
          >
            <option value="size">Size</option>
            <option value="name">Name</option>
            <option value="items">Items</option>
          </select>
          <button
            type="button"
            className="bw-icon-button"
            aria-label={`Sort all categories ${nextDirection}`}
            title={`Currently ${currentDirection}. Switch to ${nextDirection}`}
            onClick={() => controller.navigation.flipCleanupSort()}
          >
            <span aria-hidden="true">{sortDir === "asc" ? "↑" : "↓"}</span>
          </button>
        </span>
      </section>

      {empty ? (
        <div className="bw-card py-10 text-center">
          <p className="font-semibold">{empty[0]}</p>
          <p className="text-sm text-muted">{empty[1]}</p>
        </div>
      ) : (
        groups.map((group) => (
          <CategoryGroup
            key={group.tier}
            tier={group.tier}
            description={group.description}
            rows={group.rows}
            itemsByCategory={state.itemsByCategory}
            current={currentCategory}
          />
        ))
      )}

      <ActionBar bytes={selected.bytes} count={selected.count} />
    </div>
  );
}

function CategoryGroup({
  tier,
  description,
  rows,
  itemsByCategory,
  current,
}: {
  tier: string;
  description: string;
  rows: CategoryRow[];
  itemsByCategory: Readonly<Record<string, readonly CatalogItem[]>>;
  current: string | null;
}) {
  const controller = useController();
  const selectable = rows.filter(isSelectable);
  const check = triState(selectable.map((row) => row.selected));
  const label = tierLabel(tier);
  const name = check === "checked" ? `Deselect all ${label} categories` : `Select all ${label} categories`;
  const { bytes, files: items } = rowsFigures(rows, itemsByCategory);

  return (
    <section className={`bw-card bw-group-${tier} p-0`} aria-label={label}>
      <header className="flex items-center gap-3 border-b border-line px-4 py-3">
        <TriStateCheckbox
          state={check}
          label={name}
          title={name}
          disabled={selectable.length === 0}
          onToggle={() =>
            void controller.selection.setCategories(
              selectable.map((row) => row.category_id),
              check !== "checked",
            )
          }
        />
        <span className={`h-2.5 w-2.5 rounded-full bw-dot-${tier}`} />
        <div className="min-w-0 flex-1">
          <h2 className="text-sm font-semibold">{label}</h2>
          <p className="text-xs text-muted">{description}</p>
        </div>
        <span className="font-mono text-xs text-muted">
          {formatBytes(bytes)} across {countText(items, "item")}
        </span>
      </header>
      <ul>
        {rows.map((row) => (
          <CategoryRowView key={row.category_id} row={row} current={current === row.category_id} />
        ))}
      </ul>
    </section>
  );
}

function CategoryRowView({ row, current }: { row: CategoryRow; current: boolean }) {
  const controller = useController();
  const main = useRef<HTMLButtonElement>(null);
  const item = useRef<HTMLLIElement>(null);
  const scanning = row.status === "scanning";
  const notScanned = row.status === NOT_SCANNED;
  const unmeasured = isUnmeasured(row);
  const hint = unmeasured
    ? UNMEASURED_HINT
    : (row.rebuild_hint ?? (row.measure_only ? "Measured only" : "Local cleanup data"));

  useEffect(() => {
    if (!current) return;
    const frame = requestAnimationFrame(() => {
      item.current?.scrollIntoView?.({ behavior: "smooth", block: "center" });
      main.current?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [current]);

  return (
    <li
      ref={item}
      title="Double-click to preview files"
      onDoubleClick={(event) => {
        if ((event.target as HTMLElement).closest("button, input")) return;
        void controller.drill.open(row.category_id);
      }}
      className={`bw-row flex items-center gap-3 border-b border-line px-4 py-2.5 last:border-b-0 ${current ? "bg-accent/10" : ""}`}
    >
      <input
        type="checkbox"
        className="bw-check"
        aria-label={`Select ${row.display_name}`}
        checked={row.selected && isSelectable(row)}
        disabled={!isSelectable(row)}
        onChange={() => void controller.selection.toggleCategory(row.category_id)}
      />
      <CategoryIcon row={row} place="cleanup" />
      <button
        ref={main}
        type="button"
        className="min-w-0 flex-1 text-left"
        onClick={() => controller.navigation.setCurrentCategory(row.category_id)}
      >
        <span className="block truncate text-sm font-medium">{row.display_name}</span>
        <span className="block truncate text-xs text-muted" title={hint}>
          {hint}
        </span>
      </button>
      <span className="whitespace-nowrap font-mono text-xs text-muted">
        {notScanned || unmeasured ? "" : countText(row.file_count, "item")}
      </span>
      <span className="w-24 text-right font-mono text-sm">
        {scanning ? "Scanning" : notScanned ? "Not scanned" : unmeasured ? "Not measured" : formatBytes(row.bytes)}
      </span>
      <button
        type="button"
        className="bw-icon-button"
        title="Preview exact items"
        aria-label={`Preview exact items in ${row.display_name}`}
        onClick={() => void controller.drill.open(row.category_id)}
      >
        <LineGlyph name="eye" />
      </button>
    </li>
  );
}

function ActionBar({ bytes, count }: { bytes: number; count: number }) {
  const controller = useController();
  const state = usePageState(pick("cleaning", "preparingPreview", "scanning"));
  const [host, setHost] = useState<HTMLElement | null>(null);
  const short = useMediaQuery(SHORT_WINDOW);
  // The host is rendered by the page frame, so it can be found only once the frame is committed.
  // eslint-disable-next-line react-hooks/set-state-in-effect
  useEffect(() => setHost(document.getElementById("cleanup-action-host")), []);
  if ((!host && !short) || bytes <= 0) return null;
  const cleaning = state.cleaning;
  const preparing = state.preparingPreview;
  const review = () => void controller.review.open();
  const bar = (
    <section
      aria-label="Selected cleanup actions"
      className={`bw-actionbar flex flex-wrap items-center gap-x-4 gap-y-2 border-line bg-panel py-3 ${
        short ? "rounded-2xl border px-4" : "border-t px-6 max-[640px]:px-3"
      }`}
    >
      {/* Keeps the width of its figures, so that the buttons go to a line of their own before
          they would cover it. */}
      <div className="min-w-min flex-1">
        <span className="whitespace-nowrap">
          <span className="text-xs uppercase tracking-wider text-muted">Selected</span>{" "}
          <span className="font-mono text-lg font-semibold">{formatBytes(bytes)}</span>
        </span>{" "}
        <span className="whitespace-nowrap text-sm text-muted">{countText(count, "exact item")}</span>
      </div>
      <button type="button" className="bw-button-secondary" disabled={preparing || bytes <= 0} onClick={review}>
        <LineGlyph name="eye" size={14} /> Preview selection
      </button>
      <button
        type="button"
        className="bw-button-primary"
        disabled={state.scanning || cleaning || preparing}
        onClick={review}
      >
        {preparing ? "Preparing…" : cleaning ? "Cleaning…" : "Review cleanup"}
      </button>
    </section>
  );
  // Below the workspace, except in a short window: there at the foot of the view's content.
  return short || !host ? bar : createPortal(bar, host);
}
