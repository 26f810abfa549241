// What the Update dialog shows.

export interface UpdateInfo {
  /** None when the check failed: the entry then only carries the offline notes, and the dialog
   * shows the failure, not an update. */
  version: string | null;
  notes: string;
}

export interface UpdateProgress {
  downloaded: number;
  total: number | null;
  /** The new version is in place: past where Cancel stops it, the restart follows. */
  installed: boolean;
  /** Cancel was chosen: the download is being stopped. */
  cancelling: boolean;
}

export interface UpdateState {
  info: UpdateInfo | null;
  message: string | null;
  error: string | null;
  progress: UpdateProgress | null;
  /** Checking or updating. */
  busy: boolean;
}

export const IDLE_UPDATE: UpdateState = { info: null, message: null, error: null, progress: null, busy: false };
