// The shell's folder chooser (plugin:dialog|open for one directory).
import { invoke } from "./bridge";

/** What plugin:dialog|open replies: null when cancelled, a list of paths when several were asked for. */
export type FolderReply = string | string[] | null;

/** The chosen folder, or null when the user cancelled. */
export async function pickFolder(title: string): Promise<string | null> {
  const reply = await invoke<FolderReply>("plugin:dialog|open", {
    directory: true,
    multiple: false,
    title,
  });
  if (Array.isArray(reply)) return reply[0] ?? null;
  return typeof reply === "string" && reply !== "" ? reply : null;
}
