// Emptying the Trash, and the Full Disk Access a locked Trash needs before it can be measured.
import { errorText as text } from "../native/bridge";
import * as commands from "../native/commands";
import type { CategorySummary } from "../native/types";
import { formatBytes } from "../format/format";
import type { PageController } from "../state/controller";
import { TRASH_ID } from "../state/selection";

export class TrashFlow {
  constructor(private readonly page: PageController) {}

  /** The "Empty Trash" buttons of the Overview, the Cleanup view and the after-clean notice. */
  start(): void {
    const trash = this.page.state.categories[TRASH_ID];
    if (!trash) return;
    if (trash.permission_error) {
      this.page.patch({ trashNotedCount: trash.file_count });
      this.page.openDialog({ kind: "full-disk-access" });
      return;
    }
    if (trash.bytes > 0 || trash.file_count > 0) this.openEmptyTrashDialog();
  }

  /** The toast "Moved to Trash" opens the confirmation directly. */
  openEmptyTrashDialog(): void {
    if (!this.page.isDialogOpen("empty-trash")) this.page.openDialog({ kind: "empty-trash" });
  }

  closeEmptyTrashDialog(): void {
    if (!this.page.state.emptyingTrash) this.page.closeDialog("empty-trash");
  }

  async confirmEmpty(): Promise<void> {
    if (this.page.state.emptyingTrash) return;
    this.page.patch({ emptyingTrash: true });
    try {
      const result = await commands.emptyTrash();
      this.page.closeDialog("empty-trash");
      this.page.patch({ lastClean: null, trashNotedCount: 0 });
      void this.page.refreshLifetimeStats();
      void this.page.startFullScan();
      void this.page.refreshVolumes();
      this.page.showToast({
        kind: "success",
        title: "Trash emptied",
        body: `${formatBytes(result.freed_bytes)} permanently freed from disk.`,
      });
    } catch (reason) {
      this.page.showError(text(reason));
    } finally {
      this.page.patch({ emptyingTrash: false });
    }
  }

  /** Called for every "scan:category": the first locked Trash of a scan asks for access. */
  onScanCategory(summary: CategorySummary): void {
    if (!summary.permission_error) return;
    const state = this.page.state;
    const firstLockedTrash = summary.category_id === TRASH_ID && !state.trashAccessNoted;
    this.page.patch({
      accessNotice: true,
      ...(firstLockedTrash ? { trashAccessNoted: true, trashNotedCount: summary.file_count } : {}),
    });
    if (firstLockedTrash && !this.page.isDialogOpen("full-disk-access"))
      this.page.openDialog({ kind: "full-disk-access" });
  }

  async openSettings(): Promise<void> {
    try {
      await commands.openFullDiskAccessSettings();
    } catch (reason) {
      this.page.showError(text(reason));
    }
  }

  /** "I’ve Granted Access": a readable Trash clears the notice and scans again. */
  async confirmGranted(): Promise<void> {
    try {
      const access = await commands.checkTrashAccess();
      if (!access.readable) {
        this.page.patch({ accessStillLocked: true });
        return;
      }
      this.page.patch({ accessStillLocked: false, accessNotice: false });
      this.page.closeDialog("full-disk-access");
      void this.page.startFullScan();
    } catch (reason) {
      this.page.showError(text(reason));
    }
  }
}
