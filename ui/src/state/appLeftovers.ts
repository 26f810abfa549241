// How an application's support-files item names itself and the places it would clean.
import type { CatalogItem } from "../native/types";

const LEFTOVERS_PREFIX = "app_leftovers:";
const LEFTOVERS_SUFFIX = /\s*\(\+ leftovers\)$/i;

/** The locations listed after the action key's prefix, else the item's own path, else none. */
export function matchedLocations(item: CatalogItem): string[] {
  if (item.action_key?.startsWith(LEFTOVERS_PREFIX)) {
    const listed = item.action_key
      .slice(LEFTOVERS_PREFIX.length)
      .split(/\r?\n/)
      .filter((line) => line.length > 0);
    if (listed.length > 0) return listed;
  }
  return item.path ? [item.path] : [];
}

/** The display name without the scanner's " (+ leftovers)" marker. */
export function applicationName(item: CatalogItem): string {
  return item.display_name.replace(LEFTOVERS_SUFFIX, "");
}
