// The views' way into the review of a selection.
import type { CatalogItem } from "../native/types";
import type { PageController } from "../state/controller";

/** Reviews the selection limited to these categories. */
export function reviewCategories(controller: PageController, _categoryIds: readonly string[]): void {
  controller.openComing("Review cleanup");
}

/** Reviews exactly these items. */
export function reviewItems(controller: PageController, _items: readonly CatalogItem[]): void {
  controller.openComing("Review cleanup");
}
