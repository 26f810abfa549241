import type { CatalogItem, CategorySummary, ItemPage } from "../native/types";
import { contractDocument } from "./contract";

// Built on the contract's documents, with the values these tests count on.
export function summary(id: string, fields: Partial<CategorySummary> = {}): CategorySummary {
  return {
    ...contractDocument<CategorySummary>("events/scan.category"),
    category_id: id,
    display_name: id.replace(/_/g, " "),
    tier: "safe",
    bytes: 1000,
    file_count: 1,
    mtime_ms: null,
    status: "ready",
    selected_by_default: true,
    rebuild_hint: null,
    measure_only: false,
    permission_error: false,
    ...fields,
  };
}

export function item(categoryId: string, n: number, fields: Partial<CatalogItem> = {}): CatalogItem {
  return {
    ...contractDocument<ItemPage>("commands/list_category_items").items[0]!,
    id: `${categoryId}-${n}`,
    category_id: categoryId,
    tier: "safe",
    path: `/home/u/${categoryId}/entry${n}`,
    logical_kind: "fs_tree",
    bytes: 100 * (n + 1),
    file_count: 1,
    mtime_ms: null,
    rebuild_hint: null,
    selected_by_default: true,
    display_name: `entry${n}`,
    action_key: null,
    ...fields,
  };
}

export function items(categoryId: string, count: number): CatalogItem[] {
  return Array.from({ length: count }, (_, n) => item(categoryId, n));
}

/** A list_category_items responder paging over a fixed list. */
export function pager(byCategory: Record<string, CatalogItem[]>) {
  return (args: Record<string, unknown>) => {
    const all = byCategory[args.categoryId as string] ?? [];
    const offset = Number(args.offset ?? 0);
    const limit = Number(args.limit ?? 500);
    return { items: all.slice(offset, offset + limit), total: all.length };
  };
}

/** A preview_clean responder that totals the given items as the native side does. */
export function previewer(all: CatalogItem[], change: { bytes?: number; files?: number } = {}) {
  const byId = new Map(all.map((entry) => [entry.id, entry]));
  return (args: Record<string, unknown>) => {
    const picked = (args.itemIds as string[]).map((id) => {
      const found = byId.get(id);
      if (!found) throw `item not found: ${id}`;
      return found;
    });
    const breakdown = new Map<string, { category_id: string; display_name: string; bytes: number; files: number }>();
    const warnings: string[] = [];
    for (const entry of picked) {
      const row = breakdown.get(entry.category_id) ?? {
        category_id: entry.category_id,
        display_name: entry.category_id.replace(/_/g, " "),
        bytes: 0,
        files: 0,
      };
      row.bytes += entry.bytes;
      row.files += entry.file_count;
      breakdown.set(entry.category_id, row);
      if (entry.rebuild_hint && !warnings.includes(entry.rebuild_hint)) warnings.push(entry.rebuild_hint);
    }
    return {
      bytes: picked.reduce((sum, entry) => sum + entry.bytes, 0) + (change.bytes ?? 0),
      files: picked.reduce((sum, entry) => sum + entry.file_count, 0) + (change.files ?? 0),
      warnings,
      confirm_token: "token-1",
      category_breakdown: [...breakdown.values()],
    };
  };
}
