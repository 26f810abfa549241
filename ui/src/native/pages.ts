// Lists the shell hands out a page at a time.
import type { CatalogItem, ItemPage } from "./types";

export const ITEM_PAGE_SIZE = 2000;

/**
 * Sub-item pages asked at a time: each is made on a thread of the shell's own, so a folder of
 * hundreds of pages asked at once would start as many.
 */
export const CHILD_PAGES_AT_ONCE = 4;

/**
 * The items of the pages of 2,000 after `first`, asked `atOnce` at a time (all at once by
 * default), so the shell answers them back to back instead of one round trip each. A page that
 * comes back empty ends the list there (the list shrank in between).
 */
export async function remainingItems(
  first: ItemPage,
  askPage: (offset: number) => Promise<ItemPage>,
  atOnce = Infinity,
): Promise<CatalogItem[]> {
  const offsets: number[] = [];
  if (first.items.length > 0) {
    for (let offset = first.items.length; offset < first.total; offset += ITEM_PAGE_SIZE) offsets.push(offset);
  }
  const rest: ItemPage[] = new Array<ItemPage>(offsets.length);
  let next = 0;
  const askInTurn = async () => {
    while (next < offsets.length) {
      const k = next++;
      rest[k] = await askPage(offsets[k] as number);
    }
  };
  await Promise.all(Array.from({ length: Math.min(atOnce, offsets.length) }, askInTurn));
  const items: CatalogItem[] = [];
  for (const page of rest) {
    if (page.items.length === 0) break;
    for (const item of page.items) items.push(item);
  }
  return items;
}
