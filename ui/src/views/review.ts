// The views' way into the review of a selection.
import type { CatalogItem } from "../native/types";
import type { PageController } from "../state/controller";

/** Reviews the selection limited to these categories. */
export function reviewCategories(controller: PageController, categoryIds: readonly string[]): void {
  void controller.openReview({ categoryIds });
}

/** Reviews exactly these items. */
export function reviewItems(controller: PageController, items: readonly CatalogItem[]): void {
  void controller.openReview({ items });
}
