// Moving between views, and the views' kept search, filters and sort.
import { errorText } from "../native/errors";
import type { LargeFilesViewState } from "../state/largeFiles";
import type { CleanupSortKey, TierFilter, View } from "../state/pageState";
import type { PageHost } from "./host";
import type { SelectionFlow } from "./selection";

export class NavigationFlow {
  constructor(
    private readonly host: PageHost,
    private readonly selection: SelectionFlow,
  ) {}

  navigate(view: View): void {
    this.host.patch({ view });
    if (view === "large-files") void this.loadForView("large_files");
    if (view === "applications") void this.loadForView("app_leftovers");
  }

  private async loadForView(categoryId: string): Promise<void> {
    try {
      const items = await this.selection.ensureItems(categoryId);
      this.selection.applyArrivalRule(categoryId, items);
    } catch (reason) {
      this.host.showError(errorText(reason));
    }
  }

  setSearch(search: string): void {
    this.host.patch((state) => ({ cleanup: { ...state.cleanup, search } }));
  }

  setTierFilter(tierFilter: TierFilter): void {
    this.host.patch((state) => ({ cleanup: { ...state.cleanup, tierFilter, currentCategory: null } }));
  }

  setCurrentCategory(currentCategory: string | null): void {
    this.host.patch((state) => ({ cleanup: { ...state.cleanup, currentCategory } }));
  }

  setCleanupSortKey(sortKey: CleanupSortKey): void {
    this.host.patch((state) => ({
      cleanup: { ...state.cleanup, sortKey, sortDir: sortKey === "name" ? "asc" : "desc" },
    }));
  }

  flipCleanupSort(): void {
    this.host.patch((state) => ({
      cleanup: { ...state.cleanup, sortDir: state.cleanup.sortDir === "asc" ? "desc" : "asc" },
    }));
  }

  /** Overview tier cards, arcs and labels. */
  showTier(tier: TierFilter): void {
    this.setTierFilter(tier);
    this.navigate("results");
  }

  /** Overview top opportunities. */
  showCategory(categoryId: string): void {
    const tier = this.host.state.categories[categoryId]?.tier;
    const tierFilter: TierFilter = !tier || tier === "dangerous" ? "all" : tier;
    this.host.patch((state) => ({
      cleanup: { ...state.cleanup, search: "", tierFilter, currentCategory: categoryId },
    }));
    this.navigate("results");
  }

  /** The Large Files view's filters, sort and current file. */
  updateLargeFiles(change: Partial<LargeFilesViewState>): void {
    this.host.patch((state) => ({ largeFiles: { ...state.largeFiles, ...change } }));
  }
}
