import { useVirtualizer } from "@tanstack/react-virtual";
import { useCallback, useRef } from "react";
import type { CatalogItem } from "../native/types";

/** A virtualised list of catalog items in rows of one fixed height, keyed by item id. */
export function useItemRows(
  items: readonly CatalogItem[],
  rowHeight: number,
  overscan: number,
  initialRect: { width: number; height: number },
) {
  const scroller = useRef<HTMLDivElement>(null);
  // A new key function makes the virtualiser measure every row again: keep it per list.
  const getItemKey = useCallback((index: number) => items[index]?.id ?? index, [items]);
  const estimateSize = useCallback(() => rowHeight, [rowHeight]);
  // The page is not built with the React compiler, so nothing memoizes the virtualizer's functions.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize,
    overscan,
    getItemKey,
    // Lets the first rows render before the list has been measured.
    initialRect,
  });
  return { scroller, virtualizer };
}
