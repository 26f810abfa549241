// The review of a selection and the clean that follows it.
//
// Entry points for the views:
//   open()                        the current selection (Cleanup view)
//   open({ categoryIds: [...] })  the selection limited to those categories
//   open({ items: [...] })        exactly these items, with the files-and-bytes match test
//   openFromDrill()               the drill-down's ticked items
import { errorText as text } from "../native/errors";
import * as commands from "../native/commands";
import type { CatalogItem, CleanPreview, CleanProgress, CleanResult, ItemDone, Settings } from "../native/types";
import { describeOutcome } from "../state/cleanOutcome";
import {
  CLOSED_REVIEW,
  DELETE_PHRASE,
  countsAfter,
  type CleanMode,
  type ItemStatus,
  type ReviewState,
} from "../state/reviewState";
import { PSEUDO_ITEM_ID } from "../state/selection";
import type { DrillDownFlow } from "./drillDown";
import { refreshLifetimeStats, refreshVolumes } from "./figures";
import type { PageHost } from "./host";
import type { ScanFlow } from "./scan";
import type { SelectionFlow } from "./selection";
import type { TrashFlow } from "./trash";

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
  if ("partly" in result) return "partly";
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

  constructor(
    private readonly host: PageHost,
    private readonly selection: SelectionFlow,
    private readonly drill: DrillDownFlow,
    private readonly scan: ScanFlow,
    private readonly trash: TrashFlow,
  ) {}

  private get review(): ReviewState {
    return this.host.state.review;
  }

  private patchReview(change: Partial<ReviewState> | ((review: ReviewState) => Partial<ReviewState>)): void {
    this.host.patch((state) => ({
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
    this.host.patch({ preparingPreview: true, errorText: null });
    try {
      // A selection is a set: an item given twice is reviewed and counted once.
      const explicit = "items" in source ? [...new Map(source.items.map((item) => [item.id, item])).values()] : null;
      let ids: string[];
      if (explicit) ids = explicit.map((item) => item.id);
      else {
        const only = "categoryIds" in source && source.categoryIds ? new Set(source.categoryIds) : undefined;
        ids = await this.selection.collectSelectedIds(only);
      }
      if (ids.length === 0) {
        this.host.showError(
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
      this.host.showError(text(reason));
    } finally {
      this.host.patch({ preparingPreview: false });
    }
  }

  /** The drill-down's "Review selected": every listed item left ticked, whatever the filter. */
  async openFromDrill(): Promise<void> {
    const state = this.host.state;
    const ids = state.drill.items
      .filter((item) => item.id !== PSEUDO_ITEM_ID && !state.deselectedIds.has(item.id))
      .map((item) => item.id);
    if (ids.length === 0) {
      this.host.showError(NOTHING_IN_DRILL);
      return;
    }
    this.host.patch({ preparingPreview: true, errorText: null });
    try {
      const preview = await commands.previewClean(ids);
      this.show(preview, ids, null);
      this.drill.close();
    } catch (reason) {
      this.host.showError(text(reason));
    } finally {
      this.host.patch({ preparingPreview: false });
    }
  }

  /** The reviewed items the page holds: the explicit ones, else the loaded and drilled lists. */
  private reviewedItems(ids: readonly string[], explicit: readonly CatalogItem[] | null): Map<string, CatalogItem> {
    const known = new Map<string, CatalogItem>();
    const state = this.host.state;
    const lists = explicit ? [explicit] : [...Object.values(state.itemsByCategory), state.drill.items];
    for (const list of lists) for (const entry of list) known.set(entry.id, entry);
    const items = new Map<string, CatalogItem>();
    for (const id of ids) {
      const entry = known.get(id);
      if (entry) items.set(id, entry);
    }
    return items;
  }

  private show(preview: CleanPreview, ids: readonly string[], explicitItems: readonly CatalogItem[] | null): void {
    this.statuses = new Map(ids.map((id) => [id, "queued" as ItemStatus]));
    const items = this.reviewedItems(ids, explicitItems);
    this.host.patch((state) => ({
      preview,
      review: {
        ...CLOSED_REVIEW,
        open: true,
        explicitItems,
        items,
        generation: state.review.generation + 1,
        counts: { total: this.statuses.size, settled: 0, skipped: 0 },
      },
    }));
  }

  /** "Cancel": closes the review before a clean starts. */
  close(): void {
    if (this.host.state.cleaning) return;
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
      const items = await this.selection.ensureItems(categoryId);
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
    return this.host.state.preview !== null && !this.host.state.cleaning;
  }

  chooseTrash(): void {
    if (!this.canAct) return;
    const { pageSettings, preview } = this.host.state;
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
    if (this.host.state.pageSettings.skip_delete_phrase) {
      this.patchReview({ finalConfirmation: "permanent" });
      return;
    }
    if (review.typedPhrase !== DELETE_PHRASE) {
      this.host.showError(TYPE_DELETE);
      return;
    }
    void this.run("permanent");
  }

  setTypedPhrase(typedPhrase: string): void {
    this.patchReview({ typedPhrase });
  }

  closeFinalConfirmation(): void {
    if (this.host.state.cleaning) return;
    this.patchReview({ finalConfirmation: null });
  }

  confirmFinal(): void {
    const mode = this.review.finalConfirmation;
    if (mode && this.canAct) void this.run(mode);
  }

  /** Saved at once; the page copy goes back if the save fails. */
  async setSkipDeletePhrase(skip: boolean): Promise<void> {
    const previous: Settings = this.host.state.pageSettings;
    const wanted: Settings = { ...previous, skip_delete_phrase: skip };
    this.host.patch((state) => ({
      pageSettings: wanted,
      review: skip ? { ...state.review, typedPhrase: "" } : state.review,
    }));
    try {
      const saved = await commands.setSettings(wanted);
      this.host.patch({ pageSettings: saved, savedSettings: saved });
    } catch (reason) {
      this.host.patch({ pageSettings: previous });
      this.host.showError(text(reason));
    }
  }

  // ----- the clean ----------------------------------------------------------------------------

  async run(mode: CleanMode): Promise<void> {
    const preview = this.host.state.preview;
    if (!preview || this.host.state.cleaning) return;
    this.host.patch((state) => ({
      cleaning: true,
      lastClean: null,
      review: { ...state.review, finalConfirmation: null, cleanMode: mode, progress: 0 },
    }));
    try {
      const started = await commands.runClean(this.reviewedIds(), preview.confirm_token, mode);
      // A short clean can be over before its reply arrives.
      if (this.host.state.cleaning) this.host.patch({ cleaningJobId: started.job_id });
    } catch (reason) {
      this.host.patch((state) => ({ cleaning: false, review: { ...state.review, cleanMode: null } }));
      this.host.showError(text(reason));
    }
  }

  /** The after-clean notice's close button. */
  dismissCleanResult(): void {
    this.host.patch({ lastClean: null });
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
    const reviewed = this.review.items;
    this.host.patch((state) => ({
      cleaning: false,
      cleaningJobId: null,
      preview: null,
      review: { ...state.review, open: false, ...RESET_ACTIONS },
    }));
    void refreshVolumes(this.host);
    void refreshLifetimeStats(this.host);
    this.trash.showOutcomeToast(describeOutcome(result, mode, reviewed).toast);
    void this.scan.startFullScan();
    // After the scan's start, which clears it: the after-clean notice shows while the scan runs.
    this.host.patch({ lastClean: { result, mode, reviewed } });
  }
}
