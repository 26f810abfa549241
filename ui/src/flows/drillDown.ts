// The drill-down of one category: opening it, its filter and sort, and its per-item rescans and
// expansions.
import * as commands from "../native/commands";
import { errorText } from "../native/errors";
import { CHILD_PAGES_AT_ONCE, ITEM_PAGE_SIZE, remainingItems } from "../native/pages";
import type { CatalogItem, ItemRescan } from "../native/types";
import { EMPTY_DRILL } from "../state/pageState";
import type { PageHost } from "./host";
import { isBusy } from "./scan";
import { arrivalChange, withIds, type SelectionFlow } from "./selection";

export class DrillDownFlow {
  constructor(
    private readonly host: PageHost,
    private readonly selection: SelectionFlow,
  ) {}

  async open(categoryId: string): Promise<void> {
    const host = this.host;
    const generation = host.state.drill.generation + 1;
    host.patch({ drill: { ...EMPTY_DRILL, categoryId, loading: true, generation } });
    const same = () => host.state.drill.generation === generation;
    try {
      const items = await this.selection.loadedItems(categoryId);
      if (!same()) return;
      // One change for the list, its ticks and the end of loading: a long list renders once.
      host.patch((state) => ({
        ...arrivalChange(state, categoryId, items),
        drill: { ...state.drill, items, loading: false },
        itemsByCategory:
          state.itemsByCategory[categoryId] === items
            ? state.itemsByCategory
            : { ...state.itemsByCategory, [categoryId]: items },
      }));
    } catch (reason) {
      if (same()) host.showError(errorText(reason));
    } finally {
      if (same() && host.state.drill.loading) host.patch((state) => ({ drill: { ...state.drill, loading: false } }));
    }
  }

  close(): void {
    this.host.patch((state) => ({ drill: { ...EMPTY_DRILL, generation: state.drill.generation + 1 } }));
  }

  setFilter(filter: string): void {
    this.host.patch((state) => ({ drill: { ...state.drill, filter } }));
  }

  /** The active key flips its direction; another key starts at its natural direction. */
  setSort(key: "size" | "name"): void {
    this.host.patch((state) => {
      const drill = state.drill;
      if (drill.sortKey === key) return { drill: { ...drill, sortDir: drill.sortDir === "asc" ? "desc" : "asc" } };
      return { drill: { ...drill, sortKey: key, sortDir: key === "name" ? "asc" : "desc" } };
    });
  }

  async rescanItem(item: CatalogItem): Promise<void> {
    const host = this.host;
    if (isBusy(host) || host.state.drill.rescanningItemId !== null || !item.path) return;
    host.patch((state) => ({ errorText: null, preview: null, drill: { ...state.drill, rescanningItemId: item.id } }));
    try {
      const reply = await commands.scanItem(item.id);
      this.applyItemRescan(item, reply);
    } catch (reason) {
      host.showError(errorText(reason));
    } finally {
      host.patch((state) => ({ drill: { ...state.drill, rescanningItemId: null } }));
    }
  }

  private applyItemRescan(old: CatalogItem, reply: ItemRescan): void {
    const replace = (items: readonly CatalogItem[]) =>
      reply.item
        ? items.map((entry) => (entry.id === old.id ? (reply.item as CatalogItem) : entry))
        : items.filter((entry) => entry.id !== old.id);
    this.host.patch((state) => {
      const categoryId = reply.category_id;
      const loaded = state.itemsByCategory[categoryId];
      const row = state.categories[categoryId];
      return {
        drill: { ...state.drill, items: replace(state.drill.items) },
        itemsByCategory: loaded ? { ...state.itemsByCategory, [categoryId]: replace(loaded) } : state.itemsByCategory,
        deselectedIds: reply.item ? state.deselectedIds : withIds(state.deselectedIds, [old.id], false),
        categories: row
          ? {
              ...state.categories,
              [categoryId]: {
                ...row,
                bytes: reply.category_bytes,
                file_count: reply.category_file_count,
                mtime_ms: reply.category_mtime_ms,
                status: "ready",
                selected: row.selected && reply.category_file_count > 0,
              },
            }
          : state.categories,
      };
    });
  }

  /**
   * The first page of sub-items takes the folder's place at once, so a huge folder shows its first
   * rows without waiting for the rest; the other pages follow them together, in one change.
   */
  async expandItem(item: CatalogItem): Promise<void> {
    const host = this.host;
    if (!item.path || item.file_count <= 1 || host.state.drill.expandingItemId !== null) return;
    host.patch((state) => ({ errorText: null, drill: { ...state.drill, expandingItemId: item.id } }));
    try {
      // The folder is listed anew for the first page; the others are cut from that listing.
      const first = await commands.listItemChildren(item.id, ITEM_PAGE_SIZE, 0);
      const shown = first.items.at(-1);
      if (shown === undefined) return;
      const wasSelected = this.isSelected(item);
      this.placeChildren(item, first.items, wasSelected, "replace");
      const rest = await remainingItems(
        first,
        (offset) => commands.listItemChildren(item.id, ITEM_PAGE_SIZE, offset),
        CHILD_PAGES_AT_ONCE,
      );
      if (rest.length > 0) this.placeChildren(shown, rest, wasSelected, "after");
    } catch (reason) {
      host.showError(errorText(reason));
    } finally {
      host.patch((state) => ({ drill: { ...state.drill, expandingItemId: null } }));
    }
  }

  private isSelected(item: CatalogItem): boolean {
    const state = this.host.state;
    return (state.categories[item.category_id]?.selected ?? false) && !state.deselectedIds.has(item.id);
  }

  /**
   * Puts sub-items in the drill-down list and the category's loaded items (taken from the
   * drill-down list when none were loaded): in the place of `anchor` (the opened folder), or right
   * after it (the last sub-item placed so far). A list that no longer holds the anchor is left as
   * it is. The sub-items are ticked when the folder was.
   */
  private placeChildren(
    anchor: CatalogItem,
    children: CatalogItem[],
    selected: boolean,
    where: "replace" | "after",
  ): void {
    this.host.patch((state) => {
      const placed = (items: readonly CatalogItem[]) =>
        items.flatMap((entry) => {
          if (entry.id !== anchor.id) return [entry];
          return where === "replace" ? children : [entry, ...children];
        });
      const categoryId = anchor.category_id;
      const base = state.itemsByCategory[categoryId] ?? state.drill.items;
      const ids = children.map((child) => child.id);
      const deselectedIds = withIds(
        where === "replace" ? withIds(state.deselectedIds, [anchor.id], false) : state.deselectedIds,
        ids,
        !selected,
      );
      return {
        deselectedIds,
        drill: { ...state.drill, items: placed(state.drill.items) },
        itemsByCategory: { ...state.itemsByCategory, [categoryId]: placed(base) },
      };
    });
  }
}
