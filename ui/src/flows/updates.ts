// Update checks, the download with its progress, the install and the restart.
import { errorText } from "../native/errors";
import { checkForUpdate, downloadAndInstall, restartApp, type DownloadEvent } from "../native/shell";
import type { UpdateProgress, UpdateState } from "../state/updateState";
import type { PageHost } from "./host";

const UP_TO_DATE = "You're on the latest version of Brackenwolde.";
const OFFLINE_NOTES = "Could not reach the update service. Try again when you are online.";
const NO_PACKAGE = "No update package is available for this Mac.";
const NO_DOWNLOAD = "No downloadable update was found for this Mac yet.";

/** The progress after one updater event. */
export function progressAfter(progress: UpdateProgress, event: DownloadEvent): UpdateProgress {
  if (event.event === "Started") return { downloaded: 0, total: event.data.content_length ?? null };
  if (event.event === "Progress") return { ...progress, downloaded: progress.downloaded + event.data.chunk_length };
  return progress;
}

export class UpdateFlow {
  constructor(private readonly host: PageHost) {}

  private get update(): UpdateState {
    return this.host.state.update;
  }

  private patchUpdate(change: Partial<UpdateState>): void {
    this.host.patch((state) => ({ update: { ...state.update, ...change } }));
  }

  /** "menu:check_updates" and the Settings button. */
  async check(): Promise<void> {
    this.patchUpdate({ busy: true, error: null, message: null, info: null, progress: null });
    try {
      const found = await checkForUpdate();
      if (found) this.patchUpdate({ info: { version: found.version, notes: found.notes ?? "" } });
      else this.patchUpdate({ info: null, message: UP_TO_DATE });
    } catch (reason) {
      this.patchUpdate({ error: errorText(reason), info: { version: null, notes: OFFLINE_NOTES } });
    } finally {
      this.patchUpdate({ busy: false });
    }
  }

  /** The boot's check: only a found update shows anything. */
  async quietCheck(): Promise<void> {
    try {
      const found = await checkForUpdate();
      if (found) this.patchUpdate({ info: { version: found.version, notes: found.notes ?? "" } });
    } catch {
      // Offline at start: say nothing.
    }
  }

  /** Whether the Update dialog is open. */
  shown(): boolean {
    return this.update.info !== null || this.update.message !== null;
  }

  /** "Close" and Escape; nothing while checking or updating. Says whether it closed. */
  close(): boolean {
    if (this.update.busy) return false;
    this.patchUpdate({ info: null, message: null, error: null });
    return true;
  }

  later(): void {
    if (this.update.busy) return;
    this.patchUpdate({ info: null, error: null, progress: null });
  }

  async updateAndRestart(): Promise<void> {
    if (this.update.busy) return;
    this.patchUpdate({ busy: true, error: null, progress: { downloaded: 0, total: null } });
    try {
      const found = await checkForUpdate();
      if (!found) throw NO_PACKAGE;
      let progress: UpdateProgress = { downloaded: 0, total: null };
      await downloadAndInstall(found.rid, (event) => {
        progress = progressAfter(progress, event);
        this.patchUpdate({ progress });
      });
      await restartApp();
    } catch (reason) {
      const message = errorText(reason);
      this.patchUpdate({
        error: message.includes("No update package") ? NO_DOWNLOAD : `Update failed: ${message}`,
        busy: false,
        progress: null,
      });
    }
  }
}
