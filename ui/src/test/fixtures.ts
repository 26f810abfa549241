import type { CatalogItem, CategorySummary } from "../native/types";

export function summary(id: string, fields: Partial<CategorySummary> = {}): CategorySummary {
  return {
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
