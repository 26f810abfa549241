// The shell facilities the page uses beyond the application's commands: the updater and restart.
import { invoke, listen } from "./bridge";

export interface FoundUpdate {
  rid: number;
  version: string;
  current_version: string;
  notes: string | null;
  date: string | null;
}

export type DownloadEvent =
  | { event: "Started"; data: { content_length: number | null } }
  | { event: "Progress"; data: { chunk_length: number } }
  | { event: "Finished" };

/** Null when there is no update. */
export const checkForUpdate = () => invoke<FoundUpdate | null>("plugin:updater|check");

let channelSerial = 0;

/** Downloads, verifies and installs; progress arrives on a channel of its own for this call. */
export async function downloadAndInstall(rid: number, onEvent: (event: DownloadEvent) => void): Promise<void> {
  channelSerial += 1;
  const channel = `updater:progress:${channelSerial}`;
  const unlisten = listen(channel, (payload) => onEvent(payload as DownloadEvent));
  try {
    await invoke<null>("plugin:updater|download_and_install", { rid, on_event: channel });
  } finally {
    unlisten();
  }
}

/** Stops that update's download: its download call then rejects, and nothing is installed. */
export const cancelUpdate = (rid: number) => invoke<null>("plugin:updater|cancel", { rid });

export const restartApp = () => invoke<null>("plugin:process|restart");
