// How much review an item of the Applications view asks for.
import type { CatalogItem } from "../native/types";

export type ReviewLevel = {
  label: "Verified" | "Safe to rebuild" | "Extra review" | "Review";
  level: "high" | "medium" | "low";
};

export function reviewLevel(item: Pick<CatalogItem, "category_id" | "tier">): ReviewLevel {
  if (item.category_id === "app_leftovers") return { label: "Verified", level: "high" };
  if (item.tier === "safe" || item.tier === "rebuildable") return { label: "Safe to rebuild", level: "high" };
  if (item.tier === "dangerous") return { label: "Extra review", level: "low" };
  return { label: "Review", level: "medium" };
}
