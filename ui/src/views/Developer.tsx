import { useEffect, useMemo, useState } from "react";
import { listCategoryItems } from "../native/commands";
import { CURATED_ICONS, LineGlyph, ToolGlyph } from "../components/ToolGlyph";
import { TriStateCheckbox } from "../components/TriStateCheckbox";
import { formatBytes, formatCount, formatShortDate } from "../format/format";
import { useController, pick, usePageState } from "../state/context";
import type { PageController } from "../state/controller";
import type { CleanupSortKey } from "../state/pageState";
import type { SortDirection } from "../state/sort";
import {
  compareCategoryRows,
  isSelectable,
  selectedFigures,
  tierLabel,
  triState,
  type Categories,
  type CategoryRow,
} from "../state/selection";
import {
  foundLocation,
  DEVELOPER_CATEGORY_IDS,
  DEVELOPER_EXPLANATIONS,
  DEVELOPER_GROUPS,
  type DeveloperGroup,
} from "./developer/catalog";
import { ShownName } from "../components/ShownName";

const itemCount = (count: number) => `${formatCount(count)} ${count === 1 ? "item" : "items"}`;

/** A checkbox over rows that can be chosen at all; disabled when none of them is selectable. */
function GroupCheckbox({
  controller,
  rows,
  label,
  title,
}: {
  controller: PageController;
  rows: CategoryRow[];
  label: string;
  title?: string;
}) {
  const members = rows.filter((row) => !row.measure_only);
  const selectable = members.filter(isSelectable);
  const check = triState(selectable.map((row) => row.selected));
  return (
    <TriStateCheckbox
      state={check}
      label={label}
      title={title}
      disabled={selectable.length === 0}
      onToggle={() =>
        void controller.selection.setCategories(
          members.map((row) => row.category_id),
          check !== "checked",
        )
      }
    />
  );
}

export function Developer() {
  const controller = useController();
  const state = usePageState(pick("categories"));
  const [sortKey, setSortKey] = useState<CleanupSortKey>("size");
  const [sortDir, setSortDir] = useState<SortDirection>("desc");
  const [chosen, setChosen] = useState<string | null>(null);

  const groups = useMemo(() => {
    const direction = sortDir === "asc" ? 1 : -1;
    return DEVELOPER_GROUPS.map((group) => ({
      group,
      rows: group.categoryIds
        .map((id) => state.categories[id])
        .filter((row): row is CategoryRow => row !== undefined && row.bytes > 0)
        .sort(compareCategoryRows(sortKey, direction)),
    })).filter((entry) => entry.rows.length > 0);
  }, [state.categories, sortKey, sortDir]);

  const rows = groups.flatMap((entry) => entry.rows);
  const current = rows.find((row) => row.category_id === chosen) ?? rows[0] ?? null;
  const nextDirection = sortDir === "asc" ? "descending" : "ascending";

  return (
    <div className="bw-view mx-auto flex max-w-[1200px] flex-col gap-4 p-6 max-[640px]:p-3">
      <section className="flex flex-wrap items-end gap-4">
        <div className="min-w-[min(20rem,100%)] flex-1">
          <h1 className="text-2xl font-semibold tracking-tight">Developer</h1>
          <p className="mt-1 text-sm text-muted">
            Review package caches, build data, simulators, and container storage before clearing it.
          </p>
        </div>
        <label className="flex items-center gap-2 text-sm">
          <GroupCheckbox controller={controller} rows={rows} label="Select all developer items" />
          <span aria-hidden="true">Select all developer items</span>
        </label>
        <span className="flex items-center gap-2">
          <span aria-hidden="true" className="text-xs text-muted">
            Sort
          </span>
          <select
            className="bw-input py-1"
            aria-label="Sort developer items by"
            value={sortKey}
            onChange={(event) => {
              const key = event.target.value as CleanupSortKey;
              setSortKey(key);
              setSortDir(key === "name" ? "asc" : "desc");
            }}
          >
            <option value="size">Size</option>
            <option value="name">Name</option>
            <option value="items">Items</option>
          </select>
          <button
            type="button"
            className="bw-icon-button"
            aria-label={`Sort developer items ${nextDirection}`}
            onClick={() => setSortDir(sortDir === "asc" ? "desc" : "asc")}
          >
            <span aria-hidden="true">{sortDir === "asc" ? "↑" : "↓"}</span>
          </button>
        </span>
      </section>

      {rows.length === 0 ? (
        <div className="bw-card py-10 text-center">
          <p className="font-semibold">No matching items found</p>
          <p className="text-sm text-muted">Run a new scan to discover developer caches on this Mac.</p>
        </div>
      ) : (
        <div className="grid grid-cols-[minmax(0,1fr)_320px] items-start gap-4 max-[980px]:grid-cols-1">
          <div className="flex min-w-0 flex-col gap-4">
            {groups.map(({ group, rows: groupRows }) => (
              <Group
                key={group.key}
                controller={controller}
                group={group}
                rows={groupRows}
                currentId={current?.category_id ?? null}
                onChoose={setChosen}
              />
            ))}
          </div>
          <Inspector controller={controller} row={current} />
        </div>
      )}
      <ActionBar controller={controller} />
    </div>
  );
}

function Group({
  controller,
  group,
  rows,
  currentId,
  onChoose,
}: {
  controller: PageController;
  group: DeveloperGroup;
  rows: CategoryRow[];
  currentId: string | null;
  onChoose: (id: string) => void;
}) {
  const name = `Select all items in ${group.title}`;
  const bytes = rows.reduce((sum, row) => sum + row.bytes, 0);
  return (
    <section className="bw-card p-0" aria-label={group.title}>
      <header className="flex items-center gap-3 border-b border-line px-4 py-3">
        <GroupCheckbox controller={controller} rows={rows} label={name} title={name} />
        <ToolGlyph name={group.icon} size={28} />
        <div className="min-w-0 flex-1">
          <h2 className="text-sm font-semibold">{group.title}</h2>
          <p className="text-xs text-muted">{group.description}</p>
        </div>
        <span className="text-right">
          <span className="block font-mono text-sm">{formatBytes(bytes)}</span>
          <span className="block text-xs text-muted">
            {rows.length} {rows.length === 1 ? "category" : "categories"}
          </span>
        </span>
      </header>
      <ul>
        {rows.map((row) => (
          <Row
            key={row.category_id}
            controller={controller}
            row={row}
            current={row.category_id === currentId}
            onChoose={() => onChoose(row.category_id)}
          />
        ))}
      </ul>
    </section>
  );
}

// Where each category was found, from the first items of the last scan, asked once per figure.
const LOCATION_PROBE = 8;
const foundLocations = new Map<string, Promise<string | null>>();

function probeLocation(row: CategoryRow): Promise<string | null> {
  const key = `${row.category_id}:${row.bytes}:${row.file_count}:${row.mtime_ms ?? 0}`;
  let found = foundLocations.get(key);
  if (!found) {
    found = listCategoryItems(row.category_id, LOCATION_PROBE, 0).then(
      (page) => foundLocation(page.items, page.total),
      () => null,
    );
    foundLocations.set(key, found);
  }
  return found;
}

/** The folder the scan found for a row, else the tool's default place. */
function useLocation(row: CategoryRow | null): string | undefined {
  const { itemsByCategory } = usePageState(pick("itemsByCategory"));
  const loaded = row ? itemsByCategory[row.category_id] : undefined;
  const [probed, setProbed] = useState<{ row: CategoryRow; location: string | null } | null>(null);
  useEffect(() => {
    if (!row || loaded || row.file_count === 0) return;
    let live = true;
    void probeLocation(row).then((location) => {
      if (live) setProbed({ row, location });
    });
    return () => {
      live = false;
    };
  }, [row, loaded]);
  if (!row) return undefined;
  const found = loaded ? foundLocation(loaded) : probed?.row === row ? probed.location : null;
  return found ?? DEVELOPER_EXPLANATIONS[row.category_id]?.path;
}

const usedText = (row: CategoryRow) =>
  row.mtime_ms !== null ? `Used ${formatShortDate(row.mtime_ms)}` : "Usage date unavailable";

function Row({
  controller,
  row,
  current,
  onChoose,
}: {
  controller: PageController;
  row: CategoryRow;
  current: boolean;
  onChoose: () => void;
}) {
  const location = useLocation(row);
  return (
    <li
      className={`flex items-center gap-3 border-b border-line px-4 py-2.5 last:border-b-0 ${current ? "bg-accent/10" : ""}`}
    >
      <input
        type="checkbox"
        className="bw-check"
        aria-label={`Select ${row.display_name}`}
        checked={row.selected}
        disabled={row.measure_only}
        onChange={() => void controller.selection.toggleCategory(row.category_id)}
      />
      {/* Named by what it shows, so that the name a screen reader speaks is the one on screen. */}
      <button
        type="button"
        aria-pressed={current}
        className="flex min-w-0 flex-1 items-center gap-3 text-left"
        onClick={onChoose}
      >
        <ToolGlyph name={CURATED_ICONS[row.category_id] ?? "code"} />
        <span className="min-w-0 flex-1">
          <span className="block truncate text-sm font-medium">{row.display_name}</span>
          <span className="block truncate font-mono text-[11px] text-muted" title={location}>
            {location !== undefined && <ShownName text={location} />}
          </span>
        </span>
        <span className="shrink-0 text-right">
          <span className="block font-mono text-sm">{formatBytes(row.bytes)}</span>
          <span className="block text-[11px] text-muted">{usedText(row)}</span>
        </span>
        <span className={`bw-chip shrink-0 bw-tier-${row.tier}`}>{tierLabel(row.tier)}</span>
      </button>
      <button
        type="button"
        className="bw-icon-button"
        title="Preview exact items"
        aria-label={`Preview ${row.display_name}`}
        onClick={() => void controller.drill.open(row.category_id)}
      >
        <LineGlyph name="eye" />
      </button>
    </li>
  );
}

function Inspector({ controller, row }: { controller: PageController; row: CategoryRow | null }) {
  const explanation = row ? DEVELOPER_EXPLANATIONS[row.category_id] : undefined;
  const location = useLocation(row);
  const sections: [string, string][] = [
    ["What is this?", explanation?.what ?? "Select a developer category to see what it contains."],
    [
      "Why it is safe to remove",
      row?.rebuild_hint ?? "This is cached or generated data. Your projects and source files are not included.",
    ],
    [
      "What will be rebuilt?",
      explanation?.rebuilt ?? "The related developer tool recreates the data when it is needed again.",
    ],
  ];
  return (
    <aside className="bw-card flex flex-col gap-4" aria-label="Inspector">
      <div className="flex items-center gap-3">
        <ToolGlyph name={row ? (CURATED_ICONS[row.category_id] ?? "code") : "code"} size={40} />
        <div className="min-w-0 flex-1">
          <h2 className="truncate text-base font-semibold">{row?.display_name ?? "Select a category"}</h2>
          <p className="truncate font-mono text-[11px] text-muted">
            {row ? location : "Choose a row to inspect its cleanup details."}
          </p>
        </div>
      </div>
      <div className="flex items-baseline gap-2">
        <span className="font-mono text-2xl font-semibold">{formatBytes(row?.bytes ?? 0)}</span>
        {row && (
          <>
            <span className={`bw-chip bw-tier-${row.tier}`}>{tierLabel(row.tier)}</span>
            <span className="text-xs text-muted">{itemCount(row.file_count)}</span>
          </>
        )}
      </div>
      {sections.map(([title, body]) => (
        <section key={title}>
          <h3 className="text-xs font-semibold uppercase tracking-wider text-muted">{title}</h3>
          <p className="mt-1 text-sm">{body}</p>
        </section>
      ))}
      {row && (
        <>
          <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1.5 text-xs">
            <dt className="text-muted">Path</dt>
            <dd className="break-all font-mono">{location ?? "Local developer data"}</dd>
            <dt className="text-muted">Last used</dt>
            <dd>{row.mtime_ms !== null ? formatShortDate(row.mtime_ms) : "Unavailable"}</dd>
            <dt className="text-muted">Contains</dt>
            <dd>{itemCount(row.file_count)}</dd>
          </dl>
          <button
            type="button"
            className="bw-button-secondary justify-center"
            onClick={() => void controller.drill.open(row.category_id)}
          >
            <LineGlyph name="eye" size={14} /> Preview exact items
          </button>
        </>
      )}
    </aside>
  );
}

function developerCategories(categories: Categories): Categories {
  return Object.fromEntries(Object.entries(categories).filter(([id]) => DEVELOPER_CATEGORY_IDS.has(id)));
}

function ActionBar({ controller }: { controller: PageController }) {
  const state = usePageState(
    pick("categories", "cleaning", "deselectedIds", "itemsByCategory", "preparingPreview", "scanning"),
  );
  const selected = useMemo(
    () => selectedFigures(developerCategories(state.categories), state.itemsByCategory, state.deselectedIds),
    [state.categories, state.itemsByCategory, state.deselectedIds],
  );
  const blocked = state.scanning || state.cleaning || state.preparingPreview || selected.bytes === 0;
  return (
    <section
      aria-label="Selected developer items"
      className="bw-card bw-sticky-bar flex flex-wrap items-center gap-4 py-3"
    >
      <p className="min-w-0 flex-1 basis-48 text-sm">
        {itemCount(selected.count)} selected{" "}
        <span className="font-mono font-semibold">{formatBytes(selected.bytes)}</span>
      </p>
      <button
        type="button"
        className="bw-button-primary"
        disabled={blocked}
        onClick={() => void controller.review.open({ categoryIds: [...DEVELOPER_CATEGORY_IDS] })}
      >
        <LineGlyph name="eye" size={14} /> Review cleanup
      </button>
    </section>
  );
}
