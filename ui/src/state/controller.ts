// The page's composition: one host over the page state, the flows built on it, the shell's events
// wired to them, the boot and the Escape order. Views call the flows directly.
import { AppearanceFlow } from "../flows/appearance";
import { DialogFlow } from "../flows/dialogs";
import { DrillDownFlow } from "../flows/drillDown";
import { FeedbackFlow } from "../flows/feedback";
import { refreshLifetimeStats, refreshVolumes } from "../flows/figures";
import { StoreHost } from "../flows/host";
import { ImpactFlow } from "../flows/impact";
import { NavigationFlow } from "../flows/navigation";
import { ReviewFlow } from "../flows/review";
import { ScanFlow } from "../flows/scan";
import { SelectionFlow } from "../flows/selection";
import { SettingsFlow } from "../flows/settings";
import { TrashFlow } from "../flows/trash";
import { UpdateFlow } from "../flows/updates";
import { listen } from "../native/bridge";
import * as commands from "../native/commands";
import { errorText } from "../native/errors";
import { EVENTS } from "../native/events";
import type { CategorySummary, CleanProgress, CleanResult, ItemDone, ScanDone, Settings } from "../native/types";
import { DEFAULT_SETTINGS, type PageState } from "./pageState";
import type { Store } from "./store";

export const SPLASH_MIN_MS = 650;
export const SPLASH_MAX_MS = 2000;
export const SPLASH_FADE_MS = 300;

export class PageController {
  readonly host = new StoreHost();
  readonly dialogs = new DialogFlow(this.host);
  readonly selection = new SelectionFlow(this.host);
  readonly navigation = new NavigationFlow(this.host, this.selection);
  readonly appearance = new AppearanceFlow(this.host);
  readonly scan = new ScanFlow(this.host, this.navigation, this.dialogs);
  readonly drill = new DrillDownFlow(this.host, this.selection);
  readonly trash = new TrashFlow(this.host, this.dialogs, this.scan);
  readonly review = new ReviewFlow(this.host, this.selection, this.drill, this.scan, this.trash);
  readonly settings = new SettingsFlow(this.host, this.scan);
  readonly impact = new ImpactFlow(this.host, this.dialogs);
  readonly updates = new UpdateFlow(this.host);
  readonly feedback = new FeedbackFlow(this.host, this.dialogs);
  private booted = false;
  private splashFinished = false;

  get store(): Store<PageState> {
    return this.host.store;
  }

  get state(): PageState {
    return this.host.state;
  }

  /** Subscribes to the shell's events; the returned function unsubscribes them all. */
  subscribe(): () => void {
    const offs = [
      listen(EVENTS.scanCategory, (payload) => this.onScanCategory(payload as CategorySummary)),
      listen(EVENTS.scanDone, (payload) => void this.scan.onScanDone(payload as ScanDone)),
      listen(EVENTS.cleanProgress, (payload) => this.review.onProgress(payload as CleanProgress)),
      listen(EVENTS.cleanItemDone, (payload) => this.review.onItemDone(payload as ItemDone)),
      listen(EVENTS.cleanDone, (payload) => this.review.onDone(payload as CleanResult)),
      listen(EVENTS.menuFeedback, () => this.feedback.open("feedback")),
      listen(EVENTS.menuCheckUpdates, () => void this.updates.check()),
    ];
    return () => offs.forEach((off) => off());
  }

  /** A scanned category: its row, then whether a locked Trash asks for access. */
  onScanCategory(summary: CategorySummary): void {
    this.scan.onScanCategory(summary);
    this.trash.onScanCategory(summary);
  }

  /** Runs once per page load, however often the root mounts. */
  boot(): void {
    if (this.booted) return;
    this.booted = true;
    const host = this.host;
    const started = Date.now();
    setTimeout(() => this.finishSplash(), SPLASH_MAX_MS);

    commands.getAppVersion().then(
      (version) => host.patch({ appVersion: version }),
      () => {},
    );
    void refreshLifetimeStats(host);
    void this.updates.quietCheck();
    void refreshVolumes(host);

    void (async () => {
      let settings: Settings;
      try {
        settings = { ...DEFAULT_SETTINGS, ...(await commands.getSettings()) };
      } catch {
        settings = DEFAULT_SETTINGS;
      }
      try {
        host.patch({ pageSettings: settings, savedSettings: settings });
        commands.getNotificationPermissionStatus().then(
          (status) => host.patch({ notificationPermission: status }),
          () => {},
        );
        host.patch({ settingsLoaded: true });
        if (settings.permission_setup_complete) void this.scan.startFullScan();
        else this.dialogs.open({ kind: "first-scan" });
        setTimeout(() => this.finishSplash(), Math.max(0, SPLASH_MIN_MS - (Date.now() - started)));
      } catch (reason) {
        host.patch({ errorText: errorText(reason), settingsLoaded: true });
        this.finishSplash();
      }
    })();
  }

  finishSplash(): void {
    if (this.splashFinished) return;
    this.splashFinished = true;
    this.host.patch({ splashShown: false });
    const splash = document.getElementById("boot-splash");
    if (!splash) return;
    splash.classList.add("is-done");
    setTimeout(() => splash.remove(), SPLASH_FADE_MS);
  }

  /** Escape closes one dialog, in a fixed order; nothing while a clean runs. */
  handleEscape(): boolean {
    const state = this.state;
    const dialogs = this.dialogs;
    if (state.cleaning) return false;
    if (dialogs.isOpen("feedback")) {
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
    if (dialogs.isOpen("empty-trash")) {
      this.trash.closeEmptyTrashDialog();
      return true;
    }
    if (dialogs.isOpen("first-scan")) {
      void this.scan.answerFirstScan();
      return true;
    }
    for (const kind of ["full-disk-access", "privacy", "impact"] as const) {
      if (dialogs.isOpen(kind)) {
        dialogs.close(kind);
        return true;
      }
    }
    if (state.drill.categoryId !== null) {
      this.drill.close();
      return true;
    }
    return false;
  }
}
