// The review of a selection and the clean that follows it.
//
// Entry points for the views:
//   controller.openReview()                        the current selection (Cleanup view)
//   controller.openReview({ categoryIds: [...] })  the selection limited to those categories
//   controller.openReview({ items: [...] })        exactly these items, with the files-and-bytes match test
//   controller.openReviewFromDrill()               the drill-down's ticked items
import { errorText as text } from "../native/bridge";
import * as commands from "../native/commands";
import type { CatalogItem, CleanPreview, CleanProgress, CleanResult, ItemDone, Settings } from "../native/types";
import { formatBytes } from "../format/format";
import type { PageController } from "../state/controller";
import { PSEUDO_ITEM_ID } from "../state/selection";
import {
  CLOSED_REVIEW,
  DELETE_PHRASE,
  countsAfter,
  type CleanMode,
  type ItemStatus,
  type ReviewState,
} from "./reviewState";

export type ReviewSource = { items: readonly CatalogItem[] } | { categoryIds?: readonly string[] };

const CHANGED_SINCE_SCAN = "The selected files changed since the last scan. Scan again before cleaning.";
const NOTHING_EXPLICIT = "Select at least one item to review.";
const NOTHING_IN_SET = "Select at least one developer item to review.";
const NOTHING_SELECTED = "Select at least one category with reclaimable items.";
const NOTHING_IN_DRILL = "Select at least one item from this preview.";
const TYPE_DELETE = "Type DELETE to permanently delete selected files.";

function itemStatusOf(done: ItemDone): ItemStatus {
  const result = done.result as Record<string, unknown>;
  if ("skipped" in result) return "skipped";
  if ("failed" in result) return "failed";
  return "done";
}

/** The review's flags cleared when it closes or a clean ends. */
const RESET_ACTIONS: Partial<ReviewState> = {
  typedPhrase: "",
  permanentShown: false,
  finalConfirmation: null,
  cleanMode: null,
};

export class ReviewFlow {
  /** Item id to status; its keys are exactly the ids sent to the preview, in that order. */
  private statuses = new Map<string, ItemStatus>();

  constructor(private readonly page: PageController) {}

  private get review(): ReviewState {
    return this.page.state.review;
  }

  private patchReview(change: Partial<ReviewState> | ((review: ReviewState) => Partial<ReviewState>)): void {
    this.page.patch((state) => ({
      review: { ...state.review, ...(typeof change === "function" ? change(state.review) : change) },
    }));
  }

  statusOf(itemId: string): ItemStatus | undefined {
    return this.statuses.get(itemId);
  }

  reviewedIds(): string[] {
    return [...this.statuses.keys()];
  }

  // ----- opening ------------------------------------------------------------------------------

  async open(source: ReviewSource = {}): Promise<void> {
    this.page.patch({ preparingPreview: true, errorText: null });
    try {
      const explicit = "items" in source ? source.items : null;
      let ids: string[];
      if (explicit) ids = explicit.map((item) => item.id);
      else {
        const only = "categoryIds" in source && source.categoryIds ? new Set(source.categoryIds) : undefined;
        ids = await this.page.collectSelectedIds(only);
      }
      if (ids.length === 0) {
        this.page.showError(
          explicit
            ? NOTHING_EXPLICIT
            : "categoryIds" in source && source.categoryIds
              ? NOTHING_IN_SET
              : NOTHING_SELECTED,
        );
        return;
      }
      const preview = await commands.previewClean(ids);
      if (explicit) {
        const files = explicit.reduce((sum, item) => sum + item.file_count, 0);
        const bytes = explicit.reduce((sum, item) => sum + item.bytes, 0);
        if (preview.files !== files || preview.bytes !== bytes) throw CHANGED_SINCE_SCAN;
      }
      this.show(preview, ids, explicit);
    } catch (reason) {
      this.page.showError(text(reason));
    } finally {
      this.page.patch({ preparingPreview: false });
    }
  }

  /** The drill-down's "Review selected": every listed item left ticked, whatever the filter. */
  async openFromDrill(): Promise<void> {
    const state = this.page.state;
    const ids = state.drill.items
      .filter((item) => item.id !== PSEUDO_ITEM_ID && !state.deselectedIds.has(item.id))
      .map((item) => item.id);
    if (ids.length === 0) {
      this.page.showError(NOTHING_IN_DRILL);
      return;
    }
    this.page.patch({ preparingPreview: true, errorText: null });
    try {
      const preview = await commands.previewClean(ids);
      this.show(preview, ids, null);
      this.page.closeDrillDown();
    } catch (reason) {
      this.page.showError(text(reason));
    } finally {
      this.page.patch({ preparingPreview: false });
    }
  }

  private show(preview: CleanPreview, ids: readonly string[], explicitItems: readonly CatalogItem[] | null): void {
    this.statuses = new Map(ids.map((id) => [id, "queued" as ItemStatus]));
    this.page.patch((state) => ({
      preview,
      review: {
        ...CLOSED_REVIEW,
        open: true,
        explicitItems,
        generation: state.review.generation + 1,
        counts: { total: this.statuses.size, settled: 0, skipped: 0 },
      },
    }));
  }

  /** "Cancel": closes the review before a clean starts. */
  close(): void {
    if (this.page.state.cleaning) return;
    this.patchReview({ open: false, ...RESET_ACTIONS });
  }

  // ----- breakdown ----------------------------------------------------------------------------

  async toggleBreakdown(categoryId: string, retry = false): Promise<void> {
    const review = this.review;
    if (review.expandedCategory === categoryId && !retry) {
      this.patchReview({ expandedCategory: null });
      return;
    }
    this.patchReview({ expandedCategory: categoryId });
    if (review.cachedItems[categoryId] && !retry) return;
    const generation = review.generation;
    this.patchReview((current) => {
      const loadErrors = { ...current.loadErrors };
      delete loadErrors[categoryId];
      return { loadingCategory: categoryId, loadErrors };
    });
    const same = () => this.review.generation === generation;
    try {
      const items = await this.page.ensureItems(categoryId);
      if (!same()) return;
      const reviewed = items.filter((item) => this.statuses.has(item.id));
      this.patchReview((current) => ({ cachedItems: { ...current.cachedItems, [categoryId]: reviewed } }));
    } catch (reason) {
      if (same())
        this.patchReview((current) => ({ loadErrors: { ...current.loadErrors, [categoryId]: text(reason) } }));
    } finally {
      if (same()) this.patchReview({ loadingCategory: null });
    }
  }

  // ----- actions ------------------------------------------------------------------------------

  private get canAct(): boolean {
    return this.page.state.preview !== null && !this.page.state.cleaning;
  }

  chooseTrash(): void {
    if (!this.canAct) return;
    const { pageSettings, preview } = this.page.state;
    if (pageSettings.confirm_large_items && (preview as CleanPreview).bytes >= pageSettings.confirm_large_bytes) {
      this.patchReview({ finalConfirmation: "trash" });
      return;
    }
    void this.run("trash");
  }

  choosePermanent(): void {
    if (!this.canAct) return;
    const review = this.review;
    if (!review.permanentShown) {
      this.patchReview({ permanentShown: true });
      return;
    }
    if (this.page.state.pageSettings.skip_delete_phrase) {
      this.patchReview({ finalConfirmation: "permanent" });
      return;
    }
    if (review.typedPhrase !== DELETE_PHRASE) {
      this.page.showError(TYPE_DELETE);
      return;
    }
    void this.run("permanent");
  }

  setTypedPhrase(typedPhrase: string): void {
    this.patchReview({ typedPhrase });
  }

  closeFinalConfirmation(): void {
    if (this.page.state.cleaning) return;
    this.patchReview({ finalConfirmation: null });
  }

  confirmFinal(): void {
    const mode = this.review.finalConfirmation;
    if (mode && this.canAct) void this.run(mode);
  }

  /** Saved at once; the page copy goes back if the save fails. */
  async setSkipDeletePhrase(skip: boolean): Promise<void> {
    const previous: Settings = this.page.state.pageSettings;
    const wanted: Settings = { ...previous, skip_delete_phrase: skip };
    this.page.patch((state) => ({
      pageSettings: wanted,
      review: skip ? { ...state.review, typedPhrase: "" } : state.review,
    }));
    try {
      const saved = await commands.setSettings(wanted);
      this.page.patch({ pageSettings: saved, savedSettings: saved });
    } catch (reason) {
      this.page.patch({ pageSettings: previous });
      this.page.showError(text(reason));
    }
  }

  // ----- the clean ----------------------------------------------------------------------------

  async run(mode: CleanMode): Promise<void> {
    const preview = this.page.state.preview;
    if (!preview || this.page.state.cleaning) return;
    this.page.patch((state) => ({
      cleaning: true,
      lastClean: null,
      review: { ...state.review, finalConfirmation: null, cleanMode: mode, progress: 0 },
    }));
    try {
      const started = await commands.runClean(this.reviewedIds(), preview.confirm_token, mode);
      // A short clean can be over before its reply arrives.
      if (this.page.state.cleaning) this.page.patch({ cleaningJobId: started.job_id });
    } catch (reason) {
      this.page.patch((state) => ({ cleaning: false, review: { ...state.review, cleanMode: null } }));
      this.page.showError(text(reason));
    }
  }

  private setStatus(itemId: string, status: ItemStatus): void {
    const from = this.statuses.get(itemId);
    if (from === undefined || from === status) return;
    this.statuses.set(itemId, status);
    this.patchReview((review) => ({ counts: countsAfter(review.counts, from, status) }));
  }

  onProgress(progress: CleanProgress): void {
    this.patchReview({ progress: progress.frac });
    if (progress.item_id !== "") this.setStatus(progress.item_id, "moving");
  }

  onItemDone(done: ItemDone): void {
    this.setStatus(done.item_id, itemStatusOf(done));
  }

  onDone(result: CleanResult): void {
    // A clean this page did not start (a reload while it ran) is taken for the standard one.
    const mode = this.review.cleanMode ?? "trash";
    this.page.patch((state) => ({
      cleaning: false,
      cleaningJobId: null,
      preview: null,
      review: { ...state.review, open: false, ...RESET_ACTIONS },
    }));
    void this.page.refreshVolumes();
    void this.page.refreshLifetimeStats();
    const freed = formatBytes(result.freed_bytes);
    // A permanent delete put nothing in the Trash: no word of it, and nothing to empty.
    this.page.showToast(
      mode === "permanent"
        ? { kind: "success", title: "Deleted permanently", body: `${freed} freed.` }
        : {
            kind: "success",
            title: "Moved to Trash",
            body: `${freed} moved. Empty Trash when you’re ready to free disk space.`,
            action: { label: "Empty Trash", run: () => this.page.trash.openEmptyTrashDialog() },
          },
    );
    void this.page.startFullScan();
    // After the scan's start, which clears it: the after-clean notice shows while the scan runs.
    this.page.patch({ lastClean: { result, mode } });
  }
}
