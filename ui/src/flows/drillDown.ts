// The drill-down of one category: opening it, its filter and sort, and its per-item rescans and
// expansions.
import * as commands from "../native/commands";
import { errorText } from "../native/errors";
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

  async expandItem(item: CatalogItem): Promise<void> {
    const host = this.host;
    if (!item.path || item.file_count <= 1 || host.state.drill.expandingItemId !== null) return;
    host.patch((state) => ({ errorText: null, drill: { ...state.drill, expandingItemId: item.id } }));
    try {
      const page = await commands.listItemChildren(item.id);
      if (page.items.length > 0) this.applyExpansion(item, page.items);
    } catch (reason) {
      host.showError(errorText(reason));
    } finally {
      host.patch((state) => ({ drill: { ...state.drill, expandingItemId: null } }));
    }
  }

  private applyExpansion(parent: CatalogItem, children: CatalogItem[]): void {
    this.host.patch((state) => {
      const wasSelected =
        (state.categories[parent.category_id]?.selected ?? false) && !state.deselectedIds.has(parent.id);
      const spliced = (items: readonly CatalogItem[]) =>
        items.flatMap((entry) => (entry.id === parent.id ? children : [entry]));
      const categoryId = parent.category_id;
      const base = state.itemsByCategory[categoryId] ?? state.drill.items;
      let deselectedIds = withIds(state.deselectedIds, [parent.id], false);
      deselectedIds = withIds(
        deselectedIds,
        children.map((child) => child.id),
        !wasSelected,
      );
      return {
        deselectedIds,
        drill: { ...state.drill, items: spliced(state.drill.items) },
        itemsByCategory: { ...state.itemsByCategory, [categoryId]: spliced(base) },
      };
    });
  }
}
