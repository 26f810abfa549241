import { useVirtualizer } from "@tanstack/react-virtual";
import { useCallback, useRef } from "react";
import { formatBytes } from "../format/format";
import type { CatalogItem } from "../native/types";

export const INLINE_ROW_HEIGHT = 58;
export const INLINE_MAX_HEIGHT = 320;
const estimateRowSize = () => INLINE_ROW_HEIGHT;

/** The review's list of exact files: virtualised, so a category of any size stays quick. */
export function InlineFileList({ items, label }: { items: readonly CatalogItem[]; label: string }) {
  const scroller = useRef<HTMLDivElement>(null);
  const getItemKey = useCallback((index: number) => items[index]?.id ?? index, [items]);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize: estimateRowSize,
    overscan: 6,
    getItemKey,
    initialRect: { width: 600, height: INLINE_MAX_HEIGHT },
  });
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
                <p className="truncate text-sm">{item.display_name}</p>
                <p className="truncate font-mono text-[11px] text-muted">{item.path ?? item.action_key ?? "Local item"}</p>
              </div>
              <span className="whitespace-nowrap font-mono text-xs">{formatBytes(item.bytes)}</span>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
