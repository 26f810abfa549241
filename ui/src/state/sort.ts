// The direction of every sortable list on the page.
export type SortDirection = "asc" | "desc";
