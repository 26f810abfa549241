// Update checks, the download with its progress, the install and the restart.
import { errorText } from "../native/errors";
import { cancelUpdate, checkForUpdate, downloadAndInstall, restartApp, type DownloadEvent } from "../native/shell";
import type { UpdateProgress, UpdateState } from "../state/updateState";
import type { PageHost } from "./host";

const UP_TO_DATE = "You're on the latest version of Brackenwolde.";
const OFFLINE_NOTES = "Could not reach the update service. Try again when you are online.";
const UNUSABLE_ANSWER_NOTES = "The update service sent an answer Brackenwolde cannot use.";
const NO_PACKAGE = "No update package is available for this Mac.";
const NO_DOWNLOAD = "No downloadable update was found for this Mac yet.";

// How the updater begins the text of a failed check (docs/bridge.md).
const UNREACHED = "the update service could not be reached: ";
const UNUSABLE_ANSWER = "the update service sent an answer that cannot be used: ";
const HEADERS_TOO_LARGE = "the update service sent headers too large to read";

const SHOWN_ERROR_LINES = 3;
const SHOWN_ERROR_CHARACTERS = 300;

const START: UpdateProgress = { downloaded: 0, total: null, installed: false, cancelling: false };

// What the dialog shows of the release notes: a service may send any length.
const SHOWN_NOTE_LINES = 60;
const SHOWN_NOTE_LINE_CHARACTERS = 400;

/** The progress after one updater event. */
export function progressAfter(progress: UpdateProgress, event: DownloadEvent): UpdateProgress {
  if (event.event === "Started") return { ...progress, downloaded: 0, total: event.data.content_length ?? null };
  if (event.event === "Progress") return { ...progress, downloaded: progress.downloaded + event.data.chunk_length };
  return progress;
}

/** What a failed check tells above its error: offline only when the service was never reached. */
export function checkFailureNotes(text: string): string {
  if (text.startsWith(UNREACHED)) return OFFLINE_NOTES;
  if (text.startsWith(UNUSABLE_ANSWER) || text.startsWith(HEADERS_TOO_LARGE)) return UNUSABLE_ANSWER_NOTES;
  return "";
}

/** An error as the dialog shows it: its first lines and a few hundred characters, "…" where cut. */
export function shownError(text: string): string {
  const lines = text.trimEnd().split("\n");
  const characters = Array.from(lines.slice(0, SHOWN_ERROR_LINES).join("\n"));
  const kept = characters.slice(0, SHOWN_ERROR_CHARACTERS).join("").trimEnd();
  const cut = lines.length > SHOWN_ERROR_LINES || characters.length > SHOWN_ERROR_CHARACTERS;
  return cut ? `${kept}…` : kept;
}

/** The release notes as the dialog shows them: their first lines, each cut to a few hundred
 * characters, "…" where anything was left out. */
export function shownNotes(text: string): string {
  const lines = text.split("\n");
  const shown = lines.slice(0, SHOWN_NOTE_LINES).map((line) => {
    const characters = Array.from(line);
    return characters.length > SHOWN_NOTE_LINE_CHARACTERS
      ? `${characters.slice(0, SHOWN_NOTE_LINE_CHARACTERS).join("")}…`
      : line;
  });
  if (lines.length > SHOWN_NOTE_LINES) shown.push("…");
  return shown.join("\n");
}

/** The download in progress: the update it fetches once known, and whether it was cancelled. */
interface Download {
  rid: number | null;
  cancelled: boolean;
}

export class UpdateFlow {
  private download: Download | null = null;

  constructor(private readonly host: PageHost) {}

  private get update(): UpdateState {
    return this.host.state.update;
  }

  private patchUpdate(change: Partial<UpdateState>): void {
    this.host.patch((state) => ({ update: { ...state.update, ...change } }));
  }

  /** "menu:check_updates" and the Settings button. While an update runs, its dialog already
   * shows it: nothing is checked or reset. */
  async check(): Promise<void> {
    if (this.download) return;
    this.patchUpdate({ busy: true, error: null, message: null, info: null, progress: null });
    try {
      const found = await checkForUpdate();
      if (found) this.patchUpdate({ info: { version: found.version, notes: found.notes ?? "" } });
      else this.patchUpdate({ info: null, message: UP_TO_DATE });
    } catch (reason) {
      const text = errorText(reason);
      this.patchUpdate({ error: shownError(text), info: { version: null, notes: checkFailureNotes(text) } });
    } finally {
      this.patchUpdate({ busy: false });
    }
  }

  /** The boot's check: only a found update shows anything. */
  async quietCheck(): Promise<void> {
    try {
      const found = await checkForUpdate();
      if (found && !this.download) this.patchUpdate({ info: { version: found.version, notes: found.notes ?? "" } });
    } catch {
      // Offline at start: say nothing.
    }
  }

  /** Whether the Update dialog is open. */
  shown(): boolean {
    return this.update.info !== null || this.update.message !== null;
  }

  /** Whether the update is still on its way (downloading, checked or unpacked), so that
   * Cancel can stop it: until the new version is in place. */
  downloading(): boolean {
    const progress = this.update.progress;
    return this.update.busy && progress !== null && !progress.installed;
  }

  /** "Close" and Escape; nothing while checking or installing. Escape while the package
   * downloads cancels the download. Says whether it did anything. */
  close(): boolean {
    if (this.downloading()) {
      this.cancelDownload();
      return true;
    }
    if (this.update.busy) return false;
    this.patchUpdate({ info: null, message: null, error: null });
    return true;
  }

  later(): void {
    if (this.update.busy) return;
    this.patchUpdate({ info: null, error: null, progress: null });
  }

  /** "Cancel" while the package downloads: the native side stops it and removes what came. */
  cancelDownload(): void {
    const download = this.download;
    const progress = this.update.progress;
    if (!download || download.cancelled || !progress || !this.downloading()) return;
    download.cancelled = true;
    this.patchUpdate({ progress: { ...progress, cancelling: true } });
    // Before the update is known the download never starts; after it, the shell stops it.
    if (download.rid !== null) cancelUpdate(download.rid).catch(() => {});
  }

  async updateAndRestart(): Promise<void> {
    if (this.update.busy) return;
    const download: Download = { rid: null, cancelled: false };
    this.download = download;
    this.patchUpdate({ busy: true, error: null, progress: START });
    try {
      const found = await checkForUpdate();
      if (download.cancelled) throw "cancelled";
      if (!found) throw NO_PACKAGE;
      download.rid = found.rid;
      let progress: UpdateProgress = START;
      await downloadAndInstall(found.rid, (event) => {
        progress = { ...progressAfter(progress, event), cancelling: download.cancelled };
        this.patchUpdate({ progress });
      });
      // In place, whatever Cancel asked meanwhile: the new version starts.
      this.patchUpdate({ progress: { ...progress, installed: true, cancelling: false } });
      await restartApp();
    } catch (reason) {
      // A cancelled download ends as the user asked: the dialog offers the update again.
      if (download.cancelled) {
        this.patchUpdate({ error: null, busy: false, progress: null });
        return;
      }
      const message = errorText(reason);
      this.patchUpdate({
        error: message.includes("No update package") ? NO_DOWNLOAD : `Update failed: ${shownError(message)}`,
        busy: false,
        progress: null,
      });
    } finally {
      if (this.download === download) this.download = null;
    }
  }
}
