// The operations on the page state: boot, scans, selection, drill-down and the frame's timers.
import { FeedbackFlow } from "../cleanup/feedback";
import { openImpact } from "../cleanup/impact";
import { ReviewFlow, type ReviewSource } from "../cleanup/review";
import { TrashFlow } from "../cleanup/trash";
import { UpdateFlow } from "../cleanup/updates";
import * as commands from "../native/commands";
import { listen } from "../native/bridge";
import { EVENTS } from "../native/events";
import type {
  CatalogItem,
  CategorySummary,
  CleanProgress,
  CleanResult,
  ItemDone,
  ItemRescan,
  ScanDone,
  Settings,
} from "../native/types";
import { formatBytes, formatSeconds } from "../format/format";
import {
  DEFAULT_SETTINGS,
  EMPTY_DRILL,
  initialPageState,
  shownTheme,
  type CleanupSortKey,
  type Dialog,
  type PageState,
  type TierFilter,
  type Toast,
  type View,
} from "./pageState";
import { PSEUDO_ITEM_ID, TRASH_ID, isSelectable, rowFromSummary, syncedFlag, type Categories } from "./selection";
import { Store } from "./store";

export const SPLASH_MIN_MS = 650;
export const SPLASH_MAX_MS = 2000;
export const SPLASH_FADE_MS = 300;
export const TOAST_MS = 9000;
export const SCAN_TICK_MS = 200;

const BUSY_MARKERS = ["already running", "Busy"];

function text(reason: unknown): string {
  return typeof reason === "string" ? reason : reason instanceof Error ? reason.message : String(reason);
}

function toastId(): string {
  let suffix = "";
  for (let i = 0; i < 5; i += 1) suffix += Math.floor(Math.random() * 36).toString(36);
  return `t-${Date.now()}-${suffix}`;
}

function withIds(set: ReadonlySet<string>, ids: Iterable<string>, present: boolean): ReadonlySet<string> {
  const next = new Set(set);
  for (const id of ids) {
    if (present) next.add(id);
    else next.delete(id);
  }
  return next;
}

const realIds = (items: readonly CatalogItem[]) =>
  items.filter((item) => item.id !== PSEUDO_ITEM_ID).map((item) => item.id);

/** Items of an unticked category arrive unticked. */
function arrivalChange(state: PageState, categoryId: string, items: readonly CatalogItem[]): Partial<PageState> {
  const row = state.categories[categoryId];
  if (!row || row.measure_only || row.selected) return {};
  return { deselectedIds: withIds(state.deselectedIds, realIds(items), true) };
}

export class PageController {
  readonly store = new Store<PageState>(initialPageState());
  private booted = false;
  private splashFinished = false;
  private scanTimer: ReturnType<typeof setInterval> | null = null;
  private readonly toastTimers = new Map<string, ReturnType<typeof setTimeout>>();
  readonly review = new ReviewFlow(this);
  readonly trash = new TrashFlow(this);
  readonly updates = new UpdateFlow(this);
  readonly feedback = new FeedbackFlow(this);

  get state(): PageState {
    return this.store.get();
  }

  /** For the flows of this page only; views call the named operations. */
  patch(change: Partial<PageState> | ((state: PageState) => Partial<PageState>)): void {
    this.store.update((state) => {
      const next = typeof change === "function" ? change(state) : change;
      // A change that sets every field to what it holds already leaves the state, and so every
      // view, as it was (the scan's counter ticks five times for each second it shows).
      const changed = (Object.keys(next) as (keyof PageState)[]).some((key) => !Object.is(next[key], state[key]));
      return changed ? { ...state, ...next } : state;
    });
  }

  // ----- events -------------------------------------------------------------------------------

  /** Subscribes to the shell's events; the returned function unsubscribes them all. */
  subscribe(): () => void {
    const offs = [
      listen(EVENTS.scanCategory, (payload) => this.onScanCategory(payload as CategorySummary)),
      listen(EVENTS.scanDone, (payload) => void this.onScanDone(payload as ScanDone)),
      listen(EVENTS.cleanProgress, (payload) => this.review.onProgress(payload as CleanProgress)),
      listen(EVENTS.cleanItemDone, (payload) => this.review.onItemDone(payload as ItemDone)),
      listen(EVENTS.cleanDone, (payload) => this.review.onDone(payload as CleanResult)),
      listen(EVENTS.menuFeedback, () => this.feedback.open("feedback")),
      listen(EVENTS.menuCheckUpdates, () => void this.updates.check()),
    ];
    return () => offs.forEach((off) => off());
  }

  // ----- boot ---------------------------------------------------------------------------------

  /** Runs once per page load, however often the root mounts. */
  boot(): void {
    if (this.booted) return;
    this.booted = true;
    const started = Date.now();
    setTimeout(() => this.finishSplash(), SPLASH_MAX_MS);

    commands.getAppVersion().then(
      (version) => this.patch({ appVersion: version }),
      () => {},
    );
    void this.refreshLifetimeStats();
    void this.updates.quietCheck();
    void this.refreshVolumes();

    void (async () => {
      let settings: Settings;
      try {
        settings = { ...DEFAULT_SETTINGS, ...(await commands.getSettings()) };
      } catch {
        settings = DEFAULT_SETTINGS;
      }
      try {
        this.patch({ pageSettings: settings, savedSettings: settings });
        commands.getNotificationPermissionStatus().then(
          (status) => this.patch({ notificationPermission: status }),
          () => {},
        );
        this.patch({ settingsLoaded: true });
        if (settings.permission_setup_complete) void this.startFullScan();
        else this.openDialog({ kind: "first-scan" });
        setTimeout(() => this.finishSplash(), Math.max(0, SPLASH_MIN_MS - (Date.now() - started)));
      } catch (reason) {
        this.patch({ errorText: text(reason), settingsLoaded: true });
        this.finishSplash();
      }
    })();
  }

  finishSplash(): void {
    if (this.splashFinished) return;
    this.splashFinished = true;
    this.patch({ splashShown: false });
    const splash = document.getElementById("boot-splash");
    if (!splash) return;
    splash.classList.add("is-done");
    setTimeout(() => splash.remove(), SPLASH_FADE_MS);
  }

  /** "Skip for now", "Start scan" and Escape all go on the same way. */
  async answerFirstScan(): Promise<void> {
    const wanted = { ...this.state.savedSettings, permission_setup_complete: true };
    try {
      const saved = await commands.setSettings(wanted);
      this.patch({ savedSettings: saved, pageSettings: saved });
    } catch {
      // Left unsaved: the dialog comes back at the next start.
    }
    this.closeDialog("first-scan");
    await this.startFullScan();
  }

  // ----- scans --------------------------------------------------------------------------------

  async startFullScan(): Promise<void> {
    this.patch({
      errorText: null,
      accessNotice: false,
      accessStillLocked: false,
      trashAccessNoted: false,
      preview: null,
      lastClean: null,
      categories: {},
      itemsByCategory: {},
      deselectedIds: new Set(),
      drill: { ...EMPTY_DRILL, generation: this.state.drill.generation + 1 },
      rescanningCategory: null,
    });
    this.setScanning(true);
    try {
      const started = await commands.scanDisk();
      this.patch({ scanJobId: started.job_id });
    } catch (reason) {
      const message = text(reason);
      if (BUSY_MARKERS.some((marker) => message.includes(marker))) return;
      this.setScanning(false);
      this.showError(message);
    }
  }

  private setScanning(on: boolean): void {
    if (this.scanTimer) clearInterval(this.scanTimer);
    this.scanTimer = null;
    if (!on) {
      this.patch({ scanning: false, scanStartedAt: null, scanSeconds: 0 });
      return;
    }
    const startedAt = Date.now();
    this.patch({ scanning: true, scanStartedAt: startedAt, scanSeconds: 0 });
    this.scanTimer = setInterval(() => {
      this.patch({ scanSeconds: Math.floor((Date.now() - startedAt) / 1000) });
    }, SCAN_TICK_MS);
  }

  onScanCategory(summary: CategorySummary): void {
    this.patch((state) => {
      const categories = {
        ...state.categories,
        [summary.category_id]: rowFromSummary(state.categories[summary.category_id], summary),
      };
      return { categories };
    });
    this.trash.onScanCategory(summary);
    const id = summary.category_id;
    if (
      (id === "large_files" || id === "app_leftovers") &&
      summary.status !== "pending" &&
      summary.status !== "scanning"
    ) {
      commands.loadAllCategoryItems(id).then(
        ({ items }) =>
          this.patch((state) => ({
            itemsByCategory: { ...state.itemsByCategory, [id]: items },
            deselectedIds: state.categories[id]?.selected
              ? state.deselectedIds
              : withIds(
                  state.deselectedIds,
                  items.map((item) => item.id),
                  true,
                ),
          })),
        (reason) => this.showError(text(reason)),
      );
    }
  }

  async onScanDone(done: ScanDone): Promise<void> {
    const rescanned = this.state.rescanningCategory;
    this.setScanning(false);
    this.patch({
      scanJobId: null,
      rescanningCategory: null,
      lastScanAt: Date.now(),
      lastScanDurationMs: done.duration_ms,
    });
    void this.refreshVolumes();
    if (rescanned) {
      try {
        const { items } = await commands.loadAllCategoryItems(rescanned);
        this.patch((state) => ({
          itemsByCategory: { ...state.itemsByCategory, [rescanned]: items },
          drill: state.drill.categoryId === rescanned ? { ...state.drill, items } : state.drill,
        }));
      } catch {
        // The list stays as it was; the category row already carries the new figures.
      }
      return;
    }
    const totals = done.totals_by_tier;
    const found = totals.safe + totals.rebuildable + totals.optional;
    const seconds = done.duration_ms !== 0 ? ` in ${formatSeconds(done.duration_ms)} seconds` : "";
    this.showToast({
      kind: "success",
      title: `${formatBytes(found)} found`,
      body: `Review every item before choosing what moves to Trash${seconds}.`,
      action: { label: "Review results", run: () => this.navigate("results") },
    });
  }

  async cancel(): Promise<void> {
    const jobId = this.state.scanning ? this.state.scanJobId : this.state.cleaningJobId;
    if (!jobId) return;
    try {
      await commands.cancelJob(jobId);
    } catch (reason) {
      this.showError(text(reason));
    }
  }

  async refreshVolumes(): Promise<void> {
    try {
      const volumes = await commands.getVolumes();
      this.patch({ volumes });
    } catch (reason) {
      this.showError(text(reason));
    }
  }

  async refreshLifetimeStats(): Promise<void> {
    try {
      const lifetimeStats = await commands.getLifetimeStats();
      this.patch({ lifetimeStats });
    } catch {
      // The top bar simply shows no reclaimed figure.
    }
  }

  // ----- frame --------------------------------------------------------------------------------

  showError(message: string): void {
    this.patch({ errorText: message });
  }

  clearError(): void {
    this.patch({ errorText: null });
  }

  showToast(toast: Omit<Toast, "id">): string {
    const id = toastId();
    this.patch((state) => ({ toasts: [...state.toasts, { ...toast, id }] }));
    this.toastTimers.set(
      id,
      setTimeout(() => this.dismissToast(id), TOAST_MS),
    );
    return id;
  }

  dismissToast(id: string): void {
    const timer = this.toastTimers.get(id);
    if (timer) clearTimeout(timer);
    this.toastTimers.delete(id);
    this.patch((state) => ({ toasts: state.toasts.filter((toast) => toast.id !== id) }));
  }

  runToastAction(toast: Toast): void {
    toast.action?.run();
    this.dismissToast(toast.id);
  }

  navigate(view: View): void {
    this.patch({ view });
    if (view === "large-files") void this.loadForView("large_files");
    if (view === "applications") void this.loadForView("app_leftovers");
  }

  private async loadForView(categoryId: string): Promise<void> {
    try {
      const items = await this.ensureItems(categoryId);
      this.applyArrivalRule(categoryId, items);
    } catch (reason) {
      this.showError(text(reason));
    }
  }

  setSystemPrefersDark(dark: boolean): void {
    this.patch({ systemPrefersDark: dark });
  }

  async toggleAppearance(): Promise<void> {
    const previous = this.state.pageSettings.appearance;
    const next = shownTheme(this.state) === "dark" ? "light" : "dark";
    this.patch((state) => ({ appearanceBusy: true, pageSettings: { ...state.pageSettings, appearance: next } }));
    try {
      const saved = await commands.setSettings({ ...this.state.savedSettings, appearance: next });
      this.patch((state) => ({
        savedSettings: saved,
        pageSettings: { ...state.pageSettings, appearance: saved.appearance },
      }));
    } catch (reason) {
      this.patch((state) => ({ pageSettings: { ...state.pageSettings, appearance: previous } }));
      this.showError(text(reason));
    } finally {
      this.patch({ appearanceBusy: false });
    }
  }

  openDialog(dialog: Dialog): void {
    this.patch((state) => ({ dialogs: [...state.dialogs, dialog] }));
  }

  closeDialog(kind: Dialog["kind"]): void {
    if (!this.isDialogOpen(kind)) return;
    this.patch((state) => ({ dialogs: state.dialogs.filter((dialog) => dialog.kind !== kind) }));
  }

  isDialogOpen(kind: Dialog["kind"]): boolean {
    return this.state.dialogs.some((dialog) => dialog.kind === kind);
  }

  // ----- review, clean and the dialogs around them ----------------------------------------------

  /** The review of the current selection, of some categories' selection, or of explicit items. */
  openReview(source: ReviewSource = {}): Promise<void> {
    return this.review.open(source);
  }

  /** The drill-down's "Review selected". */
  openReviewFromDrill(): Promise<void> {
    return this.review.openFromDrill();
  }

  /** The Empty Trash buttons and the after-clean notice. */
  startEmptyTrash(): void {
    this.trash.start();
  }

  openImpact(): Promise<void> {
    return openImpact(this);
  }

  openPrivacy(): void {
    if (!this.isDialogOpen("privacy")) this.openDialog({ kind: "privacy" });
  }

  checkForUpdates(): Promise<void> {
    return this.updates.check();
  }

  dismissCleanResult(): void {
    this.patch({ lastClean: null });
  }

  clearPreview(): void {
    if (this.state.preview !== null) this.patch({ preview: null });
  }

  /** Escape closes one dialog, in a fixed order; nothing while a clean runs. */
  handleEscape(): boolean {
    const state = this.state;
    if (state.cleaning) return false;
    if (this.isDialogOpen("feedback")) {
      this.feedback.close();
      return true;
    }
    if (this.updates.shown()) return this.updates.close();
    const reviewShown = state.review.open && state.preview !== null;
    if (reviewShown && state.review.finalConfirmation !== null) {
      this.review.closeFinalConfirmation();
      return true;
    }
    if (reviewShown) {
      this.review.close();
      return true;
    }
    if (this.isDialogOpen("empty-trash")) {
      this.trash.closeEmptyTrashDialog();
      return true;
    }
    if (this.isDialogOpen("first-scan")) {
      void this.answerFirstScan();
      return true;
    }
    for (const kind of ["full-disk-access", "privacy", "impact"] as const) {
      if (this.isDialogOpen(kind)) {
        this.closeDialog(kind);
        return true;
      }
    }
    if (state.drill.categoryId !== null) {
      this.closeDrillDown();
      return true;
    }
    return false;
  }

  // ----- cleanup view -------------------------------------------------------------------------

  setSearch(search: string): void {
    this.patch((state) => ({ cleanup: { ...state.cleanup, search } }));
  }

  setTierFilter(tierFilter: TierFilter): void {
    this.patch((state) => ({ cleanup: { ...state.cleanup, tierFilter, currentCategory: null } }));
  }

  setCurrentCategory(currentCategory: string | null): void {
    this.patch((state) => ({ cleanup: { ...state.cleanup, currentCategory } }));
  }

  setCleanupSortKey(sortKey: CleanupSortKey): void {
    this.patch((state) => ({
      cleanup: { ...state.cleanup, sortKey, sortDir: sortKey === "name" ? "asc" : "desc" },
    }));
  }

  flipCleanupSort(): void {
    this.patch((state) => ({
      cleanup: { ...state.cleanup, sortDir: state.cleanup.sortDir === "asc" ? "desc" : "asc" },
    }));
  }

  /** Overview tier cards, arcs and labels. */
  showTier(tier: TierFilter): void {
    this.setTierFilter(tier);
    this.navigate("results");
  }

  /** Overview top opportunities. */
  showCategory(categoryId: string): void {
    const tier = this.state.categories[categoryId]?.tier;
    const tierFilter: TierFilter = !tier || tier === "dangerous" ? "all" : tier;
    this.patch((state) => ({
      cleanup: { ...state.cleanup, search: "", tierFilter, currentCategory: categoryId },
    }));
    this.navigate("results");
  }

  // ----- items and selection ------------------------------------------------------------------

  async ensureItems(categoryId: string): Promise<CatalogItem[]> {
    const items = await this.loadedItems(categoryId);
    if (this.state.itemsByCategory[categoryId] !== items) {
      this.patch((current) => ({ itemsByCategory: { ...current.itemsByCategory, [categoryId]: items } }));
    }
    return items;
  }

  /** The items held for a category, or asked of the shell when none are; stores nothing. */
  private async loadedItems(categoryId: string): Promise<CatalogItem[]> {
    const state = this.state;
    const loaded = state.itemsByCategory[categoryId];
    const row = state.categories[categoryId];
    if (loaded && (loaded.length > 0 || !row || row.file_count === 0)) return loaded;
    return (await commands.loadAllCategoryItems(categoryId)).items;
  }

  /** Items of an unticked category arrive unticked. */
  applyArrivalRule(categoryId: string, items: readonly CatalogItem[]): void {
    this.patch((state) => arrivalChange(state, categoryId, items));
  }

  private async applyCategoryFlags(ids: readonly string[], flag: boolean): Promise<void> {
    this.patch((state) => {
      const categories = { ...state.categories };
      for (const id of ids) {
        const row = categories[id];
        if (row) categories[id] = { ...row, selected: flag };
      }
      return { categories, preview: null };
    });
    await Promise.all(
      ids.map(async (id) => {
        try {
          const items = await this.ensureItems(id);
          this.patch((state) => ({ deselectedIds: withIds(state.deselectedIds, realIds(items), !flag) }));
        } catch {
          // Without its items the category flag alone carries the choice.
        }
      }),
    );
  }

  async toggleCategory(categoryId: string): Promise<void> {
    const row = this.state.categories[categoryId];
    if (!row || !isSelectable(row)) return;
    await this.applyCategoryFlags([categoryId], !row.selected);
  }

  async setCategories(categoryIds: readonly string[], flag: boolean): Promise<void> {
    const categories = this.state.categories;
    const ids = categoryIds.filter((id) => {
      const row = categories[id];
      return row !== undefined && isSelectable(row);
    });
    if (ids.length === 0) return;
    await this.applyCategoryFlags(ids, flag);
  }

  private syncCategories(state: PageState, categoryIds: Iterable<string>, deselected: ReadonlySet<string>): Categories {
    let categories = state.categories;
    for (const id of new Set(categoryIds)) {
      const row = categories[id];
      if (!row) continue;
      const items = state.itemsByCategory[id] ?? (state.drill.categoryId === id ? state.drill.items : undefined);
      const selected = syncedFlag(row, items, deselected);
      if (selected !== row.selected) categories = { ...categories, [id]: { ...row, selected } };
    }
    return categories;
  }

  toggleItem(item: CatalogItem): void {
    this.patch((state) => {
      const deselectedIds = withIds(state.deselectedIds, [item.id], !state.deselectedIds.has(item.id));
      return {
        deselectedIds,
        categories: this.syncCategories(state, [item.category_id], deselectedIds),
        preview: null,
      };
    });
  }

  setItems(items: readonly CatalogItem[], flag: boolean): void {
    this.patch((state) => {
      const deselectedIds = withIds(
        state.deselectedIds,
        items.map((item) => item.id),
        !flag,
      );
      return {
        deselectedIds,
        categories: this.syncCategories(
          state,
          items.map((item) => item.category_id),
          deselectedIds,
        ),
        preview: null,
      };
    });
  }

  /** Drill-down header checkbox over the visible items. */
  selectAllVisible(visible: readonly CatalogItem[]): void {
    const real = visible.filter((item) => item.id !== PSEUDO_ITEM_ID);
    const allOn = real.every((item) => !this.state.deselectedIds.has(item.id));
    const categoryId = this.state.drill.categoryId;
    this.patch((state) => {
      const deselectedIds = withIds(state.deselectedIds, realIds(real), allOn);
      return {
        deselectedIds,
        categories: categoryId ? this.syncCategories(state, [categoryId], deselectedIds) : state.categories,
        preview: null,
      };
    });
  }

  /** Ids to clean, by category arrival order, then item order; never the pseudo-item. */
  async collectSelectedIds(onlyCategories?: ReadonlySet<string>): Promise<string[]> {
    const ids: string[] = [];
    for (const row of Object.values(this.state.categories)) {
      if (row.category_id === TRASH_ID || !row.selected || row.measure_only) continue;
      if (onlyCategories && !onlyCategories.has(row.category_id)) continue;
      const items = await this.ensureItems(row.category_id);
      const deselected = this.state.deselectedIds;
      for (const item of items) {
        if (item.id !== PSEUDO_ITEM_ID && !deselected.has(item.id)) ids.push(item.id);
      }
    }
    return ids;
  }

  // ----- drill-down ---------------------------------------------------------------------------

  async openDrillDown(categoryId: string): Promise<void> {
    const generation = this.state.drill.generation + 1;
    this.patch({ drill: { ...EMPTY_DRILL, categoryId, loading: true, generation } });
    const same = () => this.state.drill.generation === generation;
    try {
      const items = await this.loadedItems(categoryId);
      if (!same()) return;
      // One change for the list, its ticks and the end of loading: a long list renders once.
      this.patch((state) => ({
        ...arrivalChange(state, categoryId, items),
        drill: { ...state.drill, items, loading: false },
        itemsByCategory:
          state.itemsByCategory[categoryId] === items
            ? state.itemsByCategory
            : { ...state.itemsByCategory, [categoryId]: items },
      }));
    } catch (reason) {
      if (same()) this.showError(text(reason));
    } finally {
      if (same() && this.state.drill.loading) this.patch((state) => ({ drill: { ...state.drill, loading: false } }));
    }
  }

  closeDrillDown(): void {
    this.patch((state) => ({ drill: { ...EMPTY_DRILL, generation: state.drill.generation + 1 } }));
  }

  setDrillFilter(filter: string): void {
    this.patch((state) => ({ drill: { ...state.drill, filter } }));
  }

  /** The active key flips its direction; another key starts at its natural direction. */
  setDrillSort(key: "size" | "name"): void {
    this.patch((state) => {
      const drill = state.drill;
      if (drill.sortKey === key) return { drill: { ...drill, sortDir: drill.sortDir === "asc" ? "desc" : "asc" } };
      return { drill: { ...drill, sortKey: key, sortDir: key === "name" ? "asc" : "desc" } };
    });
  }

  private get busy(): boolean {
    return this.state.scanning || this.state.cleaning;
  }

  async rescanCategory(categoryId: string): Promise<void> {
    if (this.busy) return;
    this.patch((state) => {
      const items = state.itemsByCategory[categoryId] ?? [];
      const itemsByCategory = { ...state.itemsByCategory };
      delete itemsByCategory[categoryId];
      return {
        errorText: null,
        preview: null,
        rescanningCategory: categoryId,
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
      this.patch({ scanJobId: started.job_id });
    } catch (reason) {
      this.setScanning(false);
      this.patch({ rescanningCategory: null });
      this.showError(text(reason));
    }
  }

  async rescanItem(item: CatalogItem): Promise<void> {
    if (this.busy || this.state.drill.rescanningItemId !== null || !item.path) return;
    this.patch((state) => ({ errorText: null, preview: null, drill: { ...state.drill, rescanningItemId: item.id } }));
    try {
      const reply = await commands.scanItem(item.id);
      this.applyItemRescan(item, reply);
    } catch (reason) {
      this.showError(text(reason));
    } finally {
      this.patch((state) => ({ drill: { ...state.drill, rescanningItemId: null } }));
    }
  }

  private applyItemRescan(old: CatalogItem, reply: ItemRescan): void {
    const replace = (items: readonly CatalogItem[]) =>
      reply.item
        ? items.map((entry) => (entry.id === old.id ? (reply.item as CatalogItem) : entry))
        : items.filter((entry) => entry.id !== old.id);
    this.patch((state) => {
      const categoryId = reply.category_id;
      const loaded = state.itemsByCategory[categoryId];
      const row = state.categories[categoryId];
      return {
        drill: { ...state.drill, items: replace(state.drill.items) },
        itemsByCategory: loaded ? { ...state.itemsByCategory, [categoryId]: replace(loaded) } : state.itemsByCategory,
        deselectedIds: reply.item ? state.deselectedIds : withIds(state.deselectedIds, [old.id], false),
        categories: row
          ? {
              ...state.categories,
              [categoryId]: {
                ...row,
                bytes: reply.category_bytes,
                file_count: reply.category_file_count,
                mtime_ms: reply.category_mtime_ms,
                status: "ready",
                selected: row.selected && reply.category_file_count > 0,
              },
            }
          : state.categories,
      };
    });
  }

  async expandItem(item: CatalogItem): Promise<void> {
    if (!item.path || item.file_count <= 1 || this.state.drill.expandingItemId !== null) return;
    this.patch((state) => ({ errorText: null, drill: { ...state.drill, expandingItemId: item.id } }));
    try {
      const page = await commands.listItemChildren(item.id);
      if (page.items.length > 0) this.applyExpansion(item, page.items);
    } catch (reason) {
      this.showError(text(reason));
    } finally {
      this.patch((state) => ({ drill: { ...state.drill, expandingItemId: null } }));
    }
  }

  private applyExpansion(parent: CatalogItem, children: CatalogItem[]): void {
    this.patch((state) => {
      const wasSelected =
        (state.categories[parent.category_id]?.selected ?? false) && !state.deselectedIds.has(parent.id);
      const spliced = (items: readonly CatalogItem[]) =>
        items.flatMap((entry) => (entry.id === parent.id ? children : [entry]));
      const categoryId = parent.category_id;
      const base = state.itemsByCategory[categoryId] ?? state.drill.items;
      let deselectedIds = withIds(state.deselectedIds, [parent.id], false);
      deselectedIds = withIds(
        deselectedIds,
        children.map((child) => child.id),
        !wasSelected,
      );
      return {
        deselectedIds,
        drill: { ...state.drill, items: spliced(state.drill.items) },
        itemsByCategory: { ...state.itemsByCategory, [categoryId]: spliced(base) },
      };
    });
  }
}
