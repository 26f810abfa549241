import { useLayoutEffect, useState, type ReactNode } from "react";
import { FileIcon } from "../../components/FileIcon";
import { LineGlyph } from "../../components/ToolGlyph";
import { useItemRows } from "../../components/useItemRows";
import { formatBytes, formatShortDate } from "../../format/format";
import type { CatalogItem } from "../../native/types";
import { useController } from "../../state/context";
import { fileClass, typeBadge } from "../../state/largeFiles";
import { revealInFinder } from "../reveal";
import { ShownName } from "../../components/ShownName";

export const FILE_ROW_HEIGHT = 50;
const INITIAL_RECT = { width: 800, height: 600 };

/**
 * Column widths shared by the head and the rows, so that every heading stands over its column.
 * The name column (icon, name, and the path under it) takes what is left.
 */
export const FILE_COLUMNS = {
  /** The file icon and the gap after it, before the name and path. */
  iconInset: "pl-11 max-[640px]:pl-0",
  date: "w-24 shrink-0 max-[640px]:w-20",
  size: "w-24 shrink-0 max-[640px]:w-20",
  /** Only a glyph where enlarged text leaves the list narrow. */
  reveal: "w-28 shrink-0 max-[640px]:w-10",
} as const;

/** Width taken by the list's scrollbar, which the head leaves free as well. */
function useScrollbarWidth(scroller: React.RefObject<HTMLDivElement>): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const measure = () => setWidth(Math.max(0, element.offsetWidth - element.clientWidth));
    measure();
    if (typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    if (element.firstElementChild) observer.observe(element.firstElementChild);
    return () => observer.disconnect();
  }, [scroller]);
  return width;
}

/** The listed files under their head, virtualised; the view gives it a new key when the sort changes. */
export function FileList({
  head,
  items,
  currentId,
  deselected,
}: {
  head: ReactNode;
  items: CatalogItem[];
  currentId: string | null;
  deselected: ReadonlySet<string>;
}) {
  const { scroller, virtualizer } = useItemRows(items, FILE_ROW_HEIGHT, 8, INITIAL_RECT);
  const scrollbar = useScrollbarWidth(scroller);

  return (
    <>
      <div style={{ paddingRight: scrollbar }} className="border-b border-line">
        {head}
      </div>
      <div ref={scroller} className="bw-scroll max-h-[60vh] min-h-[200px] overflow-auto" data-testid="large-files-list">
        <ul role="list" aria-label="Files" style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
          {virtualizer.getVirtualItems().map((virtual) => {
            const item = items[virtual.index] as CatalogItem;
            return (
              <FileRow
                key={virtual.key}
                item={item}
                top={virtual.start}
                current={item.id === currentId}
                selected={!deselected.has(item.id)}
              />
            );
          })}
        </ul>
      </div>
    </>
  );
}

function FileRow({
  item,
  top,
  current,
  selected,
}: {
  item: CatalogItem;
  top: number;
  current: boolean;
  selected: boolean;
}) {
  const controller = useController();
  return (
    <li
      className={`absolute inset-x-0 flex items-center gap-3 border-b border-line px-4 ${current ? "bg-accent/10" : ""}`}
      style={{ top, height: FILE_ROW_HEIGHT }}
    >
      <input
        type="checkbox"
        className="bw-check"
        aria-label={`Select ${item.display_name}`}
        checked={selected}
        onChange={() => controller.selection.toggleItem(item)}
      />
      {/* Named by what it shows, so that the name a screen reader speaks is the one on screen. */}
      <button
        type="button"
        aria-pressed={current}
        className="flex min-w-0 flex-1 items-center gap-3 text-left"
        onClick={() => controller.navigation.updateLargeFiles({ currentId: item.id })}
      >
        {/* Where enlarged text leaves the list narrow, the name keeps the room: the icon and the
            date give way, and the head's sort buttons wrap instead of standing over columns. */}
        <span className="shrink-0 max-[640px]:hidden">
          <FileIcon
            path={item.path}
            itemId={item.id}
            size={64}
            shown={32}
            badge={typeBadge(item.display_name, fileClass(item))}
          />
        </span>
        <span className="min-w-0 flex-1" data-column="name">
          <ShownName className="block truncate text-sm font-medium" text={item.display_name} />
          <ShownName
            className="block truncate font-mono text-[11px] text-muted"
            text={item.path ?? "Location unavailable"}
          />
        </span>
        <span
          className={`${FILE_COLUMNS.date} truncate text-right text-xs text-muted max-[640px]:hidden`}
          data-column="modified"
        >
          {formatShortDate(item.mtime_ms)}
        </span>
        <span className={`${FILE_COLUMNS.size} whitespace-nowrap text-right font-mono text-sm`} data-column="size">
          {formatBytes(item.bytes)}
        </span>
      </button>
      <button
        type="button"
        className={`bw-button-plain ${FILE_COLUMNS.reveal} justify-end px-2 py-1 text-xs`}
        aria-label={`Reveal in Finder: ${item.display_name}`}
        disabled={!item.path}
        onClick={() => item.path && void revealInFinder(controller, item.path, item.id)}
      >
        <LineGlyph name="folder" size={14} className="hidden max-[640px]:block" />
        <span className="max-[640px]:sr-only">Reveal in Finder</span>
      </button>
    </li>
  );
}
