// Scans: the full scan, a category's rescan, the first-scan answer, and the scan's events.
import * as commands from "../native/commands";
import { errorText, isBusyRefusal } from "../native/errors";
import type { CategorySummary, ScanDone } from "../native/types";
import { formatBytes, formatSeconds } from "../format/format";
import { EMPTY_DRILL } from "../state/pageState";
import { markUnfinished, reclaimable, rowFromSummary, tierBytes } from "../state/selection";
import type { DialogFlow } from "./dialogs";
import { refreshVolumes } from "./figures";
import type { PageHost } from "./host";
import type { NavigationFlow } from "./navigation";
import { withIds } from "./selection";

/**
 * The categories whose items the page loads as soon as they are scanned: the views that list them
 * item by item, and the old installers, which the large files also list, so that every figure can
 * count a file the two share once.
 */
const ITEMS_LOADED_AFTER_SCAN = new Set(["large_files", "app_leftovers", "downloads_installers"]);

export const SCAN_TICK_MS = 200;

/** Whether a scan or a clean runs, which holds back every other job. */
export const isBusy = (host: PageHost) => host.state.scanning || host.state.cleaning;

export class ScanFlow {
  private timer: ReturnType<typeof setInterval> | null = null;
  /** The "found" toast on show: a newer scan's replaces it. */
  private foundToast: string | null = null;
  /** Item lists still on their way, which the "found" figure waits for to count a file once. */
  private readonly itemLoads = new Set<Promise<void>>();
  private fullScans = 0;

  constructor(
    private readonly host: PageHost,
    private readonly navigation: NavigationFlow,
    private readonly dialogs: DialogFlow,
  ) {}

  async startFullScan(): Promise<void> {
    this.fullScans += 1;
    this.itemLoads.clear();
    this.host.patch({
      errorText: null,
      accessNotice: false,
      accessStillLocked: false,
      trashAccessNoted: false,
      preview: null,
      lastClean: null,
      categories: {},
      itemsByCategory: {},
      deselectedIds: new Set(),
      drill: { ...EMPTY_DRILL, generation: this.host.state.drill.generation + 1 },
      rescanningCategory: null,
      scanCancelRequested: false,
    });
    this.setScanning(true);
    try {
      const started = await commands.scanDisk();
      this.host.patch({ scanJobId: started.job_id });
    } catch (reason) {
      const message = errorText(reason);
      if (isBusyRefusal(message)) return;
      this.setScanning(false);
      this.host.showError(message);
    }
  }

  /** "Skip for now", "Start scan" and Escape all go on the same way. */
  async answerFirstScan(): Promise<void> {
    const wanted = { ...this.host.state.savedSettings, permission_setup_complete: true };
    try {
      const saved = await commands.setSettings(wanted);
      this.host.patch({ savedSettings: saved, pageSettings: saved });
    } catch {
      // Left unsaved: the dialog comes back at the next start.
    }
    this.dialogs.close("first-scan");
    await this.startFullScan();
  }

  private setScanning(on: boolean): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    if (!on) {
      this.host.patch({ scanning: false, scanStartedAt: null, scanSeconds: 0 });
      return;
    }
    const startedAt = Date.now();
    this.host.patch({ scanning: true, scanStartedAt: startedAt, scanSeconds: 0 });
    this.timer = setInterval(() => {
      this.host.patch({ scanSeconds: Math.floor((Date.now() - startedAt) / 1000) });
    }, SCAN_TICK_MS);
  }

  onScanCategory(summary: CategorySummary): void {
    this.host.patch((state) => {
      const categories = {
        ...state.categories,
        [summary.category_id]: rowFromSummary(state.categories[summary.category_id], summary),
      };
      return { categories };
    });
    const id = summary.category_id;
    if (ITEMS_LOADED_AFTER_SCAN.has(id) && summary.status !== "pending" && summary.status !== "scanning") {
      const load = commands.loadAllCategoryItems(id).then(
        ({ items }) =>
          this.host.patch((state) => ({
            itemsByCategory: { ...state.itemsByCategory, [id]: items },
            deselectedIds: state.categories[id]?.selected
              ? state.deselectedIds
              : withIds(
                  state.deselectedIds,
                  items.map((item) => item.id),
                  true,
                ),
          })),
        (reason) => this.host.showError(errorText(reason)),
      );
      this.itemLoads.add(load);
      void load.finally(() => this.itemLoads.delete(load));
    }
  }

  async onScanDone(done: ScanDone): Promise<void> {
    const state = this.host.state;
    const rescanned = state.rescanningCategory;
    // A cancel asked for after the last category finished stopped nothing: the scan is complete.
    const cancelled =
      state.scanCancelRequested && Object.values(state.categories).some((row) => row.status === "scanning");
    this.setScanning(false);
    this.host.patch({ scanJobId: null, rescanningCategory: null, scanCancelRequested: false });
    void refreshVolumes(this.host);
    if (cancelled) {
      this.host.patch((current) => ({ categories: markUnfinished(current.categories), lastScanCancelled: true }));
      return;
    }
    this.host.patch({ lastScanAt: Date.now(), lastScanDurationMs: done.duration_ms, lastScanCancelled: false });
    if (rescanned) {
      try {
        const { items } = await commands.loadAllCategoryItems(rescanned);
        this.host.patch((state) => ({
          itemsByCategory: { ...state.itemsByCategory, [rescanned]: items },
          drill: state.drill.categoryId === rescanned ? { ...state.drill, items } : state.drill,
        }));
      } catch {
        // The list stays as it was; the category row already carries the new figures.
      }
      return;
    }
    // The Overview's heading figure (the Trash and what is only measured left out), once the
    // lists by which it counts a file two categories share have arrived.
    const scan = this.fullScans;
    await Promise.all([...this.itemLoads]);
    if (scan !== this.fullScans) return;
    const found = reclaimable(tierBytes(this.host.state.categories, this.host.state.itemsByCategory));
    const seconds = done.duration_ms !== 0 ? ` in ${formatSeconds(done.duration_ms)} seconds` : "";
    if (this.foundToast !== null) this.host.dismissToast(this.foundToast);
    this.foundToast = this.host.showToast({
      kind: "success",
      title: `${formatBytes(found)} found`,
      body: `Review every item before choosing what moves to Trash${seconds}.`,
      action: { label: "Review results", run: () => this.navigation.navigate("results") },
    });
  }

  async cancel(): Promise<void> {
    const state = this.host.state;
    const jobId = state.scanning ? state.scanJobId : state.cleaningJobId;
    if (!jobId) return;
    // Noted before the reply: the scan's last events may come first.
    if (state.scanning) this.host.patch({ scanCancelRequested: true });
    try {
      await commands.cancelJob(jobId);
    } catch (reason) {
      if (state.scanning) this.host.patch({ scanCancelRequested: false });
      this.host.showError(errorText(reason));
    }
  }

  async rescanCategory(categoryId: string): Promise<void> {
    if (isBusy(this.host)) return;
    this.host.patch((state) => {
      const items = state.itemsByCategory[categoryId] ?? [];
      const itemsByCategory = { ...state.itemsByCategory };
      delete itemsByCategory[categoryId];
      return {
        errorText: null,
        preview: null,
        rescanningCategory: categoryId,
        scanCancelRequested: false,
        itemsByCategory,
        deselectedIds: withIds(
          state.deselectedIds,
          items.map((item) => item.id),
          false,
        ),
        drill: state.drill.categoryId === categoryId ? { ...state.drill, items: [] } : state.drill,
      };
    });
    this.setScanning(true);
    try {
      const started = await commands.scanCategory(categoryId);
      this.host.patch({ scanJobId: started.job_id });
    } catch (reason) {
      this.setScanning(false);
      this.host.patch({ rescanningCategory: null });
      this.host.showError(errorText(reason));
    }
  }
}
