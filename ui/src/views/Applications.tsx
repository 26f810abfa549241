import { useState } from "react";
import { FileIcon } from "../components/FileIcon";
import { LineGlyph, ToolGlyph } from "../components/ToolGlyph";
import { countText, formatBytes, formatCount, formatShortDate } from "../format/format";
import type { CatalogItem } from "../native/types";
import { applicationName, matchedLocations } from "../state/appLeftovers";
import { reviewLevel, type ReviewLevel } from "../state/applications";
import { useController, pick, usePageState } from "../state/context";
import type { PageController } from "../state/controller";
import { fileClass, typeBadge } from "../state/largeFiles";
import { PSEUDO_ITEM_ID, tierLabel } from "../state/selection";
import { revealInFinder } from "./reveal";
import { ShownName } from "../components/ShownName";

export const APP_LEFTOVERS_ID = "app_leftovers";

const plural = (count: number, one: string, many: string) => `${formatCount(count)} ${count === 1 ? one : many}`;

const LEVEL_STYLES: Record<ReviewLevel["level"], string> = {
  high: "text-safe",
  medium: "text-review",
  low: "text-danger",
};

const SCAN_LOCATIONS = [
  "~/Library/Application Support",
  "~/Library/Caches",
  "~/Library/Preferences",
  "~/Library/Logs",
  "Developer runtime stores",
];

function ItemIcon({ item, size }: { item: CatalogItem; size: 64 | 128 }) {
  const shown = size === 64 ? 32 : 64;
  if (item.category_id === APP_LEFTOVERS_ID)
    return (
      <FileIcon
        path={item.path}
        itemId={item.id}
        size={size}
        shown={shown}
        perPath={size === 128}
        badge={typeBadge(item.display_name, fileClass(item))}
      />
    );
  const glyph =
    item.category_id === "docker_unused" ? "docker" : item.category_id === "ios_sim_unused" ? "simulator" : "avd";
  return <ToolGlyph name={glyph} size={shown} />;
}

function Level({ item }: { item: CatalogItem }) {
  const level = reviewLevel(item);
  return <span className={`text-xs font-semibold ${LEVEL_STYLES[level.level]}`}>{level.label}</span>;
}

export function Applications() {
  const controller = useController();
  const state = usePageState(pick("cleaning", "deselectedIds", "itemsByCategory", "preparingPreview", "scanning"));
  const [chosen, setChosen] = useState<string | null>(null);
  const all = state.itemsByCategory[APP_LEFTOVERS_ID] ?? [];
  const deselected = state.deselectedIds;
  const isSelected = (item: CatalogItem) => item.id !== PSEUDO_ITEM_ID && !deselected.has(item.id);
  const selected = all.filter(isSelected);
  const real = all.filter((item) => item.id !== PSEUDO_ITEM_ID);
  const current = all.find((item) => item.id === chosen) ?? all[0] ?? null;
  const totalBytes = all.reduce((sum, item) => sum + item.bytes, 0);
  const allTicked = real.length > 0 && real.every(isSelected);

  return (
    <div className="bw-view mx-auto flex max-w-[1200px] flex-col gap-4 p-6 max-[640px]:p-3">
      <section className="flex flex-wrap items-end gap-4">
        <div className="min-w-[min(20rem,100%)] flex-1">
          <h1 className="text-2xl font-semibold tracking-tight">Applications</h1>
          <p className="mt-1 text-sm text-muted">
            Review application support files and development runtimes before reclaiming their space.
          </p>
        </div>
        <div className="flex max-w-sm gap-2.5 rounded-xl bg-accent/10 px-3 py-2.5">
          <LineGlyph name="shield" size={16} className="mt-0.5 shrink-0 text-accent" />
          <div>
            <p className="text-sm font-semibold">Installed apps are never uninstalled.</p>
            <p className="text-xs text-muted">Only the files listed in the cleanup preview can move to Trash.</p>
          </div>
        </div>
      </section>

      <div className="grid grid-cols-3 gap-4 max-[820px]:grid-cols-1">
        <section className="bw-card" aria-label="Total size">
          <p className="font-mono text-2xl font-semibold">{formatBytes(totalBytes)}</p>
          <p className="text-sm">from {plural(all.length, "application", "applications")}</p>
          <p className="mt-1 text-xs text-muted">Every item stays untouched until you review and confirm it.</p>
        </section>
        <section className="bw-card" aria-label="Review level">
          <h2 className="text-sm font-semibold">Review level</h2>
          <ul className="mt-2 flex flex-col gap-1 text-xs text-muted">
            <li>
              <span className="font-semibold text-safe">Verified</span> matched to a known application location
            </li>
            <li>
              <span className="font-semibold text-review">Review</span> optional data that may be useful again
            </li>
            <li>
              <span className="font-semibold text-danger">Extra review</span> system-adjacent or broad match
            </li>
          </ul>
        </section>
        <section className="bw-card" aria-label="Scan locations">
          <h2 className="text-sm font-semibold">Scan locations</h2>
          <ul className="mt-2 flex flex-col gap-1 font-mono text-[11px] text-muted">
            {SCAN_LOCATIONS.map((location) => (
              <li key={location}>
                <ShownName text={location} />
              </li>
            ))}
          </ul>
        </section>
      </div>

      {all.length === 0 ? (
        <div className="bw-card py-10 text-center">
          {state.scanning ? (
            <>
              <p className="font-semibold">Scanning this Mac</p>
              <p className="text-sm text-muted">Results appear here as each scanner finishes.</p>
            </>
          ) : (
            <>
              <p className="font-semibold">No matching items found</p>
              <p className="text-sm text-muted">No application support files were found in this scan.</p>
            </>
          )}
        </div>
      ) : (
        <div className="grid grid-cols-[minmax(0,1fr)_320px] items-start gap-4 max-[980px]:grid-cols-1">
          <section className="bw-card min-w-0 p-0" aria-label="Application support files">
            <div className="flex items-center gap-3 border-b border-line px-4 py-2 text-xs text-muted">
              <input
                type="checkbox"
                className="bw-check"
                aria-label="Select all application support files"
                checked={allTicked}
                disabled={real.length === 0}
                onChange={() => controller.selection.setItems(real, !allTicked)}
              />
              <span className="flex-1">Item</span>
              <span className="w-20 text-right">Contents</span>
              <span className="w-20 text-right">Size </span>
              <span className="w-24">Review level</span>
              <span className="w-28" />
            </div>
            <ul>
              {all.map((item) => (
                <AppRow
                  key={item.id}
                  controller={controller}
                  item={item}
                  selected={isSelected(item)}
                  current={item.id === current?.id}
                  onChoose={() => setChosen(chosen === item.id ? null : item.id)}
                />
              ))}
            </ul>
          </section>
          <Inspector controller={controller} item={current} />
        </div>
      )}

      <section
        aria-label="Selected applications"
        className="bw-card bw-sticky-bar flex flex-wrap items-center gap-4 py-3"
      >
        <p className="min-w-0 flex-1 basis-48 text-sm">
          {plural(selected.length, "application", "applications")} selected{" "}
          <span className="font-mono font-semibold">
            {formatBytes(selected.reduce((sum, item) => sum + item.bytes, 0))}
          </span>
        </p>
        <button
          type="button"
          className="bw-button-primary"
          disabled={state.scanning || state.cleaning || state.preparingPreview || selected.length === 0}
          onClick={() => void controller.review.open({ items: selected })}
        >
          <LineGlyph name="eye" size={14} /> Review cleanup
        </button>
      </section>
    </div>
  );
}

const MAX_ROW_LOCATIONS = 6;
const MAX_INSPECTOR_LOCATIONS = 5;

function AppRow({
  controller,
  item,
  selected,
  current,
  onChoose,
}: {
  controller: PageController;
  item: CatalogItem;
  selected: boolean;
  current: boolean;
  onChoose: () => void;
}) {
  const name = applicationName(item);
  const locations = matchedLocations(item);
  const pseudo = item.id === PSEUDO_ITEM_ID;
  const first = locations[0];
  return (
    <li className={`border-b border-line px-4 py-2.5 last:border-b-0 ${current ? "bg-accent/10" : ""}`}>
      <div className="flex items-center gap-3">
        <input
          type="checkbox"
          className="bw-check"
          aria-label={`Select ${name}`}
          checked={selected}
          disabled={pseudo}
          onChange={() => controller.selection.toggleItem(item)}
        />
        <button
          type="button"
          aria-pressed={current}
          className="flex min-w-0 flex-1 items-center gap-3 text-left"
          onClick={onChoose}
        >
          <ItemIcon item={item} size={64} />
          <span className="min-w-0 flex-1">
            <ShownName className="block truncate text-sm font-medium" text={name} />
            <span className="block truncate text-[11px] text-muted">
              {item.mtime_ms !== null ? `Last changed ${formatShortDate(item.mtime_ms)}` : tierLabel(item.tier)}
            </span>
          </span>
          {/* Where the list is narrow, the count and the level are left to the inspector. */}
          <span className="w-20 shrink-0 text-right text-xs text-muted max-[640px]:hidden">
            {plural(item.file_count, "item", "items")}
          </span>
          <span className="w-20 shrink-0 text-right font-mono text-sm">{formatBytes(item.bytes)}</span>
          <span className="w-24 shrink-0 max-[640px]:hidden">
            <Level item={item} />
          </span>
        </button>
        <button
          type="button"
          className="bw-button-plain w-28 shrink-0 justify-end px-2 py-1 text-xs max-[640px]:w-10"
          aria-label={`Reveal in Finder: ${name}`}
          disabled={pseudo || first === undefined}
          onClick={() => first !== undefined && void revealInFinder(controller, first, item.id)}
        >
          <LineGlyph name="folder" size={14} className="hidden max-[640px]:block" />
          <span className="max-[640px]:sr-only">Reveal in Finder</span>
        </button>
      </div>
      {current && locations.length > 0 && (
        <ul className="ml-[3.25rem] mt-2 flex flex-col gap-1" aria-label={`Matched locations of ${name}`}>
          {locations.slice(0, MAX_ROW_LOCATIONS).map((location) => (
            <li key={location}>
              <button
                type="button"
                className="bw-chip max-w-full truncate font-mono"
                title={location}
                onClick={() => void revealInFinder(controller, location, item.id)}
              >
                <LineGlyph name="folder" size={12} /> <ShownName text={location} />
              </button>
            </li>
          ))}
          {locations.length > MAX_ROW_LOCATIONS && (
            <li className="text-[11px] text-muted">
              +{locations.length - MAX_ROW_LOCATIONS} more locations shown in the cleanup preview
            </li>
          )}
        </ul>
      )}
    </li>
  );
}

function Inspector({ controller, item }: { controller: PageController; item: CatalogItem | null }) {
  const locations = item ? matchedLocations(item) : [];
  const first = locations[0];
  return (
    <aside className="bw-card flex flex-col gap-4" aria-label="Inspector">
      <div className="flex items-center gap-3">
        {item ? <ItemIcon item={item} size={128} /> : <LineGlyph name="app" size={40} className="text-muted" />}
        <div className="min-w-0 flex-1">
          <h2 className="break-words text-base font-semibold">{item ? applicationName(item) : "Select an item"}</h2>
          <p className="text-xs text-muted">
            {item ? countText(item.file_count, "matched item") : "Choose a row to inspect its evidence."}
          </p>
          {item && <Level item={item} />}
        </div>
      </div>
      <div>
        <h3 className="text-xs font-semibold uppercase tracking-wider text-muted">Total size</h3>
        <p className="font-mono text-xl font-semibold">{formatBytes(item?.bytes ?? 0)}</p>
      </div>
      <section>
        <h3 className="text-xs font-semibold uppercase tracking-wider text-muted">Why it appears here</h3>
        <p className="mt-1 text-sm">
          {item?.rebuild_hint ??
            "Brackenwolde checks known support, cache, and runtime locations and shows the evidence before cleanup."}
        </p>
      </section>
      <section>
        <h3 className="text-xs font-semibold uppercase tracking-wider text-muted">Matched locations</h3>
        {locations.length > 0 ? (
          <ul className="mt-1 flex flex-col gap-1 font-mono text-[11px]">
            {locations.slice(0, MAX_INSPECTOR_LOCATIONS).map((location) => (
              <li key={location} className="break-all">
                <ShownName text={location} />
              </li>
            ))}
          </ul>
        ) : (
          <p className="mt-1 text-sm text-muted">No file location is available for this item.</p>
        )}
      </section>
      <button
        type="button"
        className="bw-button-secondary justify-center"
        disabled={first === undefined}
        onClick={() => first !== undefined && void revealInFinder(controller, first, item?.id)}
      >
        <LineGlyph name="folder" size={14} /> Reveal in Finder
      </button>
    </aside>
  );
}
