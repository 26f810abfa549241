// The review and clean state: what the review dialog shows and what a running clean reports.
import type { CatalogItem } from "../native/types";

/** "partly": some of the item went, the rest stayed (its protected places, or after a failure). */
export type ItemStatus = "queued" | "moving" | "done" | "skipped" | "partly";
export type CleanMode = "trash" | "permanent";

export interface StatusCounts {
  total: number;
  /** Neither queued nor moving. */
  settled: number;
  /** Skipped. */
  skipped: number;
}

export interface ReviewState {
  open: boolean;
  /** The items a Large Files or Applications review was opened with; null for a category review. */
  explicitItems: readonly CatalogItem[] | null;
  /** Every reviewed item the page holds, by id: prunes are told apart and skipped items named. */
  items: ReadonlyMap<string, CatalogItem>;
  /** Grows with every new preview so that breakdown loads of an older one are dropped. */
  generation: number;
  expandedCategory: string | null;
  cachedItems: Readonly<Record<string, readonly CatalogItem[]>>;
  loadingCategory: string | null;
  loadErrors: Readonly<Record<string, string>>;
  permanentShown: boolean;
  typedPhrase: string;
  finalConfirmation: CleanMode | null;
  cleanMode: CleanMode | null;
  /** Fraction 0 to 1 from "clean:progress". */
  progress: number;
  counts: StatusCounts;
}

export const NO_COUNTS: StatusCounts = { total: 0, settled: 0, skipped: 0 };

export const CLOSED_REVIEW: ReviewState = {
  open: false,
  explicitItems: null,
  items: new Map(),
  generation: 0,
  expandedCategory: null,
  cachedItems: {},
  loadingCategory: null,
  loadErrors: {},
  permanentShown: false,
  typedPhrase: "",
  finalConfirmation: null,
  cleanMode: null,
  progress: 0,
  counts: NO_COUNTS,
};

export const DELETE_PHRASE = "DELETE";
export const APP_LEFTOVERS_ID = "app_leftovers";

const settledStatus = (status: ItemStatus) => status !== "queued" && status !== "moving";
const skippedStatus = (status: ItemStatus) => status === "skipped";

/** The counts after one item moves from one status to another. */
export function countsAfter(counts: StatusCounts, from: ItemStatus, to: ItemStatus): StatusCounts {
  const settled = counts.settled - Number(settledStatus(from)) + Number(settledStatus(to));
  const skipped = counts.skipped - Number(skippedStatus(from)) + Number(skippedStatus(to));
  if (settled === counts.settled && skipped === counts.skipped) return counts;
  return { total: counts.total, settled, skipped };
}

export function isApplicationsReview(explicitItems: readonly CatalogItem[] | null): boolean {
  return (
    explicitItems !== null &&
    explicitItems.length > 0 &&
    explicitItems.every((item) => item.category_id === APP_LEFTOVERS_ID)
  );
}
