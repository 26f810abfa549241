// The Applications view's reading of an item: its matched locations, name and review level.
import type { CatalogItem } from "../native/types";

const LEFTOVERS_PREFIX = "app_leftovers:";

/** The folders an item was matched in: the action key's lines, else the item's own path. */
export function matchedLocations(item: Pick<CatalogItem, "action_key" | "path">): string[] {
  if (item.action_key?.startsWith(LEFTOVERS_PREFIX)) {
    const lines = item.action_key
      .slice(LEFTOVERS_PREFIX.length)
      .split(/\r?\n|\r/)
      .filter((line) => line !== "");
    if (lines.length > 0) return lines;
  }
  return item.path ? [item.path] : [];
}

export function applicationName(displayName: string): string {
  return displayName.replace(/\s*\(\+ leftovers\)$/i, "");
}

export type ReviewLevel = { label: "Verified" | "Safe to rebuild" | "Extra review" | "Review"; level: "high" | "medium" | "low" };

export function reviewLevel(item: Pick<CatalogItem, "category_id" | "tier">): ReviewLevel {
  if (item.category_id === "app_leftovers") return { label: "Verified", level: "high" };
  if (item.tier === "safe" || item.tier === "rebuildable") return { label: "Safe to rebuild", level: "high" };
  if (item.tier === "dangerous") return { label: "Extra review", level: "low" };
  return { label: "Review", level: "medium" };
}
