import { memo, useMemo } from "react";
import { Modal } from "../components/Modal";
import { LineGlyph } from "../components/ToolGlyph";
import { TriStateCheckbox } from "../components/TriStateCheckbox";
import { useItemRows } from "../components/useItemRows";
import { countText, formatBytes } from "../format/format";
import type { CatalogItem } from "../native/types";
import { useController, pick, usePageState } from "../state/context";
import type { PageState } from "../state/pageState";
import {
  PSEUDO_ITEM_ID,
  TRASH_ID,
  UNMEASURED_HINT,
  isUnmeasured,
  triState,
  type CategoryRow,
} from "../state/selection";
import { ShownName } from "../components/ShownName";

const ROW_HEIGHT = 56;
const DRILL_RECT = { width: 800, height: 600 };
const collator = new Intl.Collator();
// What a row reads of the drill-down: which item is being expanded or rescanned.
const drillWork = (state: PageState) => ({
  expandingItemId: state.drill.expandingItemId,
  rescanningItemId: state.drill.rescanningItemId,
});

/** The body of a category without items: empty only when its scan said so. */
function emptyText(row: CategoryRow | undefined): string {
  if (row?.status === "scanning") return "Refreshing this category with the latest files on your Mac.";
  if (row && isUnmeasured(row)) return `${UNMEASURED_HINT}.`;
  // The scan found items that did not load: the error notice says why.
  if (row && (row.file_count > 0 || row.bytes > 0)) return "Could not load this file list.";
  return "Nothing to clean in this category.";
}

export function DrillDown() {
  const controller = useController();
  const state = usePageState(
    pick("categories", "cleaning", "deselectedIds", "drill", "rescanningCategory", "scanning"),
  );
  const drill = state.drill;
  const categoryId = drill.categoryId as string;
  const row = state.categories[categoryId];
  const isTrash = categoryId === TRASH_ID;
  const busy = state.scanning || state.cleaning;
  const deselected = state.deselectedIds;
  const categoryOn = row?.selected ?? false;
  const isSelected = (item: CatalogItem) => categoryOn && item.id !== PSEUDO_ITEM_ID && !deselected.has(item.id);

  const visible = useMemo(() => {
    const needle = drill.filter.trim().toLowerCase();
    const filtered = needle
      ? drill.items.filter(
          (item) =>
            item.display_name.toLowerCase().includes(needle) || (item.path ?? "").toLowerCase().includes(needle),
        )
      : drill.items.slice();
    const direction = drill.sortDir === "asc" ? 1 : -1;
    if (drill.sortKey === "name") filtered.sort((a, b) => collator.compare(a.display_name, b.display_name) * direction);
    else filtered.sort((a, b) => (a.bytes - b.bytes) * direction);
    return filtered;
  }, [drill.items, drill.filter, drill.sortKey, drill.sortDir]);

  const selectedBytes = useMemo(() => {
    let sum = 0;
    if (!categoryOn) return 0;
    for (const item of drill.items) if (item.id !== PSEUDO_ITEM_ID && !deselected.has(item.id)) sum += item.bytes;
    return sum;
  }, [drill.items, deselected, categoryOn]);

  const checkable = useMemo(() => visible.filter((item) => item.id !== PSEUDO_ITEM_ID), [visible]);
  const header = useMemo(
    () => triState(checkable.map((item) => categoryOn && !deselected.has(item.id))),
    [checkable, categoryOn, deselected],
  );
  const rescanningThis = state.rescanningCategory === categoryId;
  const name = row?.display_name ?? categoryId;
  const hasItems = drill.items.length > 0;
  const sortLabel = (key: "name" | "size", label: string) =>
    drill.sortKey === key ? `${label} ${drill.sortDir === "asc" ? "↑" : "↓"}` : label;

  let body: React.ReactNode;
  if (drill.loading) body = <p className="p-6 text-center text-sm text-muted">Loading every item in this category…</p>;
  else if (!hasItems) body = <p className="p-6 text-center text-sm text-muted">{emptyText(row)}</p>;
  else if (visible.length === 0)
    body = <p className="p-6 text-center text-sm text-muted">No files match “{drill.filter.trim()}”.</p>;
  else
    body = (
      <>
        {!isTrash && (
          <div className="flex items-center gap-3 border-b border-line px-4 py-2 text-xs text-muted">
            <TriStateCheckbox
              state={header}
              label="Select all visible files"
              title="Select all visible"
              disabled={checkable.length === 0}
              onToggle={() => controller.selection.selectAllVisible(visible)}
            />
            <button
              type="button"
              className="flex-1 text-left hover:text-ink"
              onClick={() => controller.drill.setSort("name")}
            >
              {sortLabel("name", "Name")}
            </button>
            <button
              type="button"
              className="w-28 text-right hover:text-ink"
              onClick={() => controller.drill.setSort("size")}
            >
              {sortLabel("size", "Size")}
            </button>
            <span className="w-[68px]" />
          </div>
        )}
        <ItemList items={visible} isSelected={isSelected} isTrash={isTrash} busy={busy} />
      </>
    );

  return (
    <Modal label={name} className="h-[min(720px,90vh)] w-[min(880px,94vw)]">
      <header className="flex flex-wrap items-start gap-3 border-b border-line px-5 py-4">
        <div className="min-w-0 flex-1">
          <h2 className="truncate text-lg font-semibold">{name}</h2>
          {hasItems && !isTrash && (
            <p className="text-sm text-muted">
              {formatBytes(selectedBytes)} selected of {countText(drill.items.length, "item")}
            </p>
          )}
        </div>
        <button
          type="button"
          className="bw-button-secondary"
          disabled={busy || drill.rescanningItemId !== null}
          onClick={() => void controller.scan.rescanCategory(categoryId)}
        >
          {rescanningThis ? "Scanning…" : "Rescan category"}
        </button>
        <button type="button" className="bw-button-plain" onClick={() => controller.drill.close()}>
          Close
        </button>
      </header>
      <div className="px-5 py-3">
        <input
          type="search"
          className="bw-input w-full"
          placeholder="Filter files…"
          aria-label="Filter files"
          value={drill.filter}
          onChange={(event) => controller.drill.setFilter(event.target.value)}
        />
      </div>
      <div className="flex min-h-24 flex-1 flex-col">{body}</div>
      {!isTrash && hasItems && (
        <footer className="flex flex-wrap items-center gap-3 border-t border-line px-5 py-3">
          <span className="flex-1 text-sm">
            <span className="font-mono font-semibold">{formatBytes(selectedBytes)}</span> selected from this preview
          </span>
          <button
            type="button"
            className="bw-button-primary"
            disabled={selectedBytes === 0 || busy}
            onClick={() => void controller.review.openFromDrill()}
          >
            Review selected
          </button>
        </footer>
      )}
    </Modal>
  );
}

function ItemList({
  items,
  isSelected,
  isTrash,
  busy,
}: {
  items: CatalogItem[];
  isSelected: (item: CatalogItem) => boolean;
  isTrash: boolean;
  busy: boolean;
}) {
  const { scroller, virtualizer } = useItemRows(items, ROW_HEIGHT, 8, DRILL_RECT);

  return (
    <div ref={scroller} className="bw-scroll min-h-0 flex-1 overflow-auto" data-testid="drill-list">
      <ul role="list" aria-label="Items" style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
        {virtualizer.getVirtualItems().map((virtual) => {
          const item = items[virtual.index] as CatalogItem;
          return (
            <ItemRow
              key={virtual.key}
              item={item}
              top={virtual.start}
              selected={isSelected(item)}
              isTrash={isTrash}
              busy={busy}
            />
          );
        })}
      </ul>
    </div>
  );
}

/** Rows already on screen keep their props while the list scrolls, so only new rows render. */
const ItemRow = memo(function ItemRow({
  item,
  top,
  selected,
  isTrash,
  busy,
}: {
  item: CatalogItem;
  top: number;
  selected: boolean;
  isTrash: boolean;
  busy: boolean;
}) {
  const controller = useController();
  const { expandingItemId, rescanningItemId } = usePageState(drillWork);
  const expandable = item.path !== null && item.file_count > 1;
  const expanding = expandingItemId === item.id;
  const rescanning = rescanningItemId === item.id;
  const rescanTitle = item.path
    ? `Rescan only ${item.display_name}`
    : "Logical items are rescanned with their category";

  return (
    <li
      className="bw-item absolute left-0 right-0 flex items-center gap-3 border-b border-line px-4"
      style={{ top, height: ROW_HEIGHT }}
      onDoubleClick={(event) => {
        if ((event.target as HTMLElement).closest("button, input")) return;
        void controller.drill.expandItem(item);
      }}
    >
      <input
        type="checkbox"
        className="bw-check"
        aria-label={`Select ${item.display_name}`}
        checked={selected}
        disabled={isTrash || item.id === PSEUDO_ITEM_ID}
        onChange={() => controller.selection.toggleItem(item)}
      />
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm">
          <ShownName text={item.display_name} />
        </p>
        <p className="truncate font-mono text-[11px] text-muted">
          <ShownName text={item.path ?? item.action_key ?? "No path"} />
        </p>
      </div>
      <span className="w-28 text-right font-mono text-sm">{formatBytes(item.bytes)}</span>
      <span className="flex w-[68px] justify-end gap-1">
        {expandable && (
          <button
            type="button"
            className="bw-icon-button"
            aria-label={`Show sub-items in ${item.display_name}`}
            title="Show selectable sub-items"
            disabled={expandingItemId !== null || busy}
            onClick={() => void controller.drill.expandItem(item)}
          >
            <LineGlyph name="expand" size={16} className={expanding ? "bw-spin" : ""} />
          </button>
        )}
        <button
          type="button"
          className="bw-icon-button"
          aria-label={`Rescan only ${item.display_name}`}
          title={rescanTitle}
          disabled={busy || (rescanningItemId !== null && !rescanning) || item.path === null}
          onClick={() => void controller.drill.rescanItem(item)}
        >
          <LineGlyph name="refresh" size={16} className={rescanning ? "bw-spin" : ""} />
        </button>
      </span>
    </li>
  );
});
