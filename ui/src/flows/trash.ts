// Emptying the Trash, and the Full Disk Access a locked Trash needs before it can be measured.
import { errorText as text } from "../native/errors";
import * as commands from "../native/commands";
import type { CategorySummary } from "../native/types";
import { describeOutcome, type OutcomeToast } from "../state/cleanOutcome";
import { TRASH_ID } from "../state/selection";
import { trashMeasuredNow, trashNotMeasured } from "../state/trash";
import type { DialogFlow } from "./dialogs";
import { refreshLifetimeStats, refreshVolumes } from "./figures";
import type { PageHost } from "./host";
import type { ScanFlow } from "./scan";

export class TrashFlow {
  constructor(
    private readonly host: PageHost,
    private readonly dialogs: DialogFlow,
    private readonly scan: ScanFlow,
  ) {}

  /** The "Empty Trash" buttons of the Overview, the Cleanup view and the after-clean notice. */
  start(): void {
    const trash = this.host.state.categories[TRASH_ID];
    if (!trash) return;
    if (trash.permission_error) {
      this.host.patch({ trashNotedCount: trash.file_count });
      this.dialogs.open({ kind: "full-disk-access" });
      return;
    }
    if (trash.bytes > 0 || trash.file_count > 0 || trashNotMeasured(trash)) this.openEmptyTrashDialog();
  }

  /**
   * The after-clean notice's "Empty Trash". Until the scan that follows the clean has measured
   * the Trash, the Trash holds what the clean moved: it asks directly, as the toast's action does.
   */
  startAfterClean(): void {
    if (trashMeasuredNow(this.host.state.categories[TRASH_ID])) this.start();
    else this.openEmptyTrashDialog();
  }

  /** The toast "Moved to Trash" opens the confirmation directly. */
  openEmptyTrashDialog(): void {
    if (!this.dialogs.isOpen("empty-trash")) this.dialogs.open({ kind: "empty-trash" });
  }

  closeEmptyTrashDialog(): void {
    if (!this.host.state.emptyingTrash) this.dialogs.close("empty-trash");
  }

  async confirmEmpty(): Promise<void> {
    if (this.host.state.emptyingTrash) return;
    this.host.patch({ emptyingTrash: true });
    try {
      const result = await commands.emptyTrash();
      this.dialogs.close("empty-trash");
      this.host.patch({ lastClean: null, trashNotedCount: 0 });
      void refreshLifetimeStats(this.host);
      // The new scan measures the Trash again, with whatever it kept.
      void this.scan.startFullScan();
      void refreshVolumes(this.host);
      const outcome = describeOutcome(result, "empty-trash");
      this.showOutcomeToast(outcome.toast);
      if (outcome.notice) this.host.patch({ lastClean: { result, mode: "empty-trash", reviewed: new Map() } });
    } catch (reason) {
      this.host.showError(text(reason));
    } finally {
      this.host.patch({ emptyingTrash: false });
    }
  }

  /** The after-clean toast; "Empty Trash" opens the confirmation directly. */
  showOutcomeToast(toast: OutcomeToast): void {
    this.host.showToast({
      kind: toast.kind,
      title: toast.title,
      body: toast.body,
      ...(toast.emptyTrash ? { action: { label: "Empty Trash", run: () => this.openEmptyTrashDialog() } } : {}),
    });
  }

  /** Called for every "scan:category": the first locked Trash of a scan asks for access. */
  onScanCategory(summary: CategorySummary): void {
    if (!summary.permission_error) return;
    const state = this.host.state;
    const firstLockedTrash = summary.category_id === TRASH_ID && !state.trashAccessNoted;
    this.host.patch({
      accessNotice: true,
      ...(firstLockedTrash ? { trashAccessNoted: true, trashNotedCount: summary.file_count } : {}),
    });
    if (firstLockedTrash && !this.dialogs.isOpen("full-disk-access")) this.dialogs.open({ kind: "full-disk-access" });
  }

  async openSettings(): Promise<void> {
    try {
      await commands.openFullDiskAccessSettings();
    } catch (reason) {
      this.host.showError(text(reason));
    }
  }

  /** "I’ve Granted Access": a readable Trash clears the notice and scans again. */
  async confirmGranted(): Promise<void> {
    try {
      const access = await commands.checkTrashAccess();
      if (!access.readable) {
        this.host.patch({ accessStillLocked: true });
        return;
      }
      this.host.patch({ accessStillLocked: false, accessNotice: false });
      this.dialogs.close("full-disk-access");
      void this.scan.startFullScan();
    } catch (reason) {
      this.host.showError(text(reason));
    }
  }
}
