import { useItemRows } from "../components/useItemRows";
import { formatBytes } from "../format/format";
import type { CatalogItem } from "../native/types";
import { ShownName } from "../components/ShownName";

export const INLINE_ROW_HEIGHT = 58;
export const INLINE_MAX_HEIGHT = 320;
const INITIAL_RECT = { width: 600, height: INLINE_MAX_HEIGHT };

/** The review's list of exact files: virtualised, so a category of any size stays quick. */
export function InlineFileList({ items, label }: { items: readonly CatalogItem[]; label: string }) {
  const { scroller, virtualizer } = useItemRows(items, INLINE_ROW_HEIGHT, 6, INITIAL_RECT);
  const height = Math.min(INLINE_MAX_HEIGHT, items.length * INLINE_ROW_HEIGHT);

  return (
    <div ref={scroller} className="bw-scroll overflow-auto rounded-lg border border-line bg-page/60" style={{ height }}>
      <ul role="list" aria-label={label} style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
        {virtualizer.getVirtualItems().map((virtual) => {
          const item = items[virtual.index] as CatalogItem;
          return (
            <li
              key={virtual.key}
              className="absolute left-0 right-0 flex items-center gap-3 border-b border-line px-3"
              style={{ top: virtual.start, height: INLINE_ROW_HEIGHT }}
            >
              <div className="min-w-0 flex-1">
                <p className="truncate text-sm">
                  <ShownName text={item.display_name} />
                </p>
                <p className="truncate font-mono text-[11px] text-muted">
                  <ShownName text={item.path ?? item.action_key ?? "Local item"} />
                </p>
              </div>
              <span className="whitespace-nowrap font-mono text-xs">{formatBytes(item.bytes)}</span>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
