// What is ticked: categories and items, the arrival rule, and the ids a clean would take.
import * as commands from "../native/commands";
import type { CatalogItem } from "../native/types";
import type { PageState } from "../state/pageState";
import { PSEUDO_ITEM_ID, TRASH_ID, isSelectable, syncedFlag, type Categories } from "../state/selection";
import type { PageHost } from "./host";

export function withIds(set: ReadonlySet<string>, ids: Iterable<string>, present: boolean): ReadonlySet<string> {
  const next = new Set(set);
  for (const id of ids) {
    if (present) next.add(id);
    else next.delete(id);
  }
  return next;
}

const realIds = (items: readonly CatalogItem[]) =>
  items.filter((item) => item.id !== PSEUDO_ITEM_ID).map((item) => item.id);

/** Items of an unticked category arrive unticked. */
export function arrivalChange(state: PageState, categoryId: string, items: readonly CatalogItem[]): Partial<PageState> {
  const row = state.categories[categoryId];
  if (!row || row.measure_only || row.selected) return {};
  return { deselectedIds: withIds(state.deselectedIds, realIds(items), true) };
}

function syncCategories(state: PageState, categoryIds: Iterable<string>, deselected: ReadonlySet<string>): Categories {
  let categories = state.categories;
  for (const id of new Set(categoryIds)) {
    const row = categories[id];
    if (!row) continue;
    const items = state.itemsByCategory[id] ?? (state.drill.categoryId === id ? state.drill.items : undefined);
    const selected = syncedFlag(row, items, deselected);
    if (selected !== row.selected) categories = { ...categories, [id]: { ...row, selected } };
  }
  return categories;
}

export class SelectionFlow {
  constructor(private readonly host: PageHost) {}

  async ensureItems(categoryId: string): Promise<CatalogItem[]> {
    const items = await this.loadedItems(categoryId);
    if (this.host.state.itemsByCategory[categoryId] !== items) {
      this.host.patch((current) => ({ itemsByCategory: { ...current.itemsByCategory, [categoryId]: items } }));
    }
    return items;
  }

  /** The items held for a category, or asked of the shell when none are; stores nothing. */
  async loadedItems(categoryId: string): Promise<CatalogItem[]> {
    const state = this.host.state;
    const loaded = state.itemsByCategory[categoryId];
    const row = state.categories[categoryId];
    if (loaded && (loaded.length > 0 || !row || row.file_count === 0)) return loaded;
    return (await commands.loadAllCategoryItems(categoryId)).items;
  }

  /** Items of an unticked category arrive unticked. */
  applyArrivalRule(categoryId: string, items: readonly CatalogItem[]): void {
    this.host.patch((state) => arrivalChange(state, categoryId, items));
  }

  private async applyCategoryFlags(ids: readonly string[], flag: boolean): Promise<void> {
    this.host.patch((state) => {
      const categories = { ...state.categories };
      for (const id of ids) {
        const row = categories[id];
        if (row) categories[id] = { ...row, selected: flag };
      }
      return { categories, preview: null };
    });
    await Promise.all(
      ids.map(async (id) => {
        try {
          const items = await this.ensureItems(id);
          this.host.patch((state) => ({ deselectedIds: withIds(state.deselectedIds, realIds(items), !flag) }));
        } catch {
          // Without its items the category flag alone carries the choice.
        }
      }),
    );
  }

  async toggleCategory(categoryId: string): Promise<void> {
    const row = this.host.state.categories[categoryId];
    if (!row || !isSelectable(row)) return;
    await this.applyCategoryFlags([categoryId], !row.selected);
  }

  async setCategories(categoryIds: readonly string[], flag: boolean): Promise<void> {
    const categories = this.host.state.categories;
    const ids = categoryIds.filter((id) => {
      const row = categories[id];
      return row !== undefined && isSelectable(row);
    });
    if (ids.length === 0) return;
    await this.applyCategoryFlags(ids, flag);
  }

  toggleItem(item: CatalogItem): void {
    this.host.patch((state) => {
      const deselectedIds = withIds(state.deselectedIds, [item.id], !state.deselectedIds.has(item.id));
      return {
        deselectedIds,
        categories: syncCategories(state, [item.category_id], deselectedIds),
        preview: null,
      };
    });
  }

  setItems(items: readonly CatalogItem[], flag: boolean): void {
    this.host.patch((state) => {
      const deselectedIds = withIds(
        state.deselectedIds,
        items.map((item) => item.id),
        !flag,
      );
      return {
        deselectedIds,
        categories: syncCategories(
          state,
          items.map((item) => item.category_id),
          deselectedIds,
        ),
        preview: null,
      };
    });
  }

  /** Drill-down header checkbox over the visible items. */
  selectAllVisible(visible: readonly CatalogItem[]): void {
    const real = visible.filter((item) => item.id !== PSEUDO_ITEM_ID);
    const allOn = real.every((item) => !this.host.state.deselectedIds.has(item.id));
    const categoryId = this.host.state.drill.categoryId;
    this.host.patch((state) => {
      const deselectedIds = withIds(state.deselectedIds, realIds(real), allOn);
      return {
        deselectedIds,
        categories: categoryId ? syncCategories(state, [categoryId], deselectedIds) : state.categories,
        preview: null,
      };
    });
  }

  /** Ids to clean, by category arrival order, then item order; never the pseudo-item. */
  /** Each selected item once: an item two categories list has one id, ticked in either. */
  async collectSelectedIds(onlyCategories?: ReadonlySet<string>): Promise<string[]> {
    const ids = new Set<string>();
    for (const row of Object.values(this.host.state.categories)) {
      if (row.category_id === TRASH_ID || !row.selected || row.measure_only) continue;
      if (onlyCategories && !onlyCategories.has(row.category_id)) continue;
      const items = await this.ensureItems(row.category_id);
      const deselected = this.host.state.deselectedIds;
      for (const item of items) {
        if (item.id !== PSEUDO_ITEM_ID && !deselected.has(item.id)) ids.add(item.id);
      }
    }
    return [...ids];
  }
}
