// The shell's folder chooser (plugin:dialog|open for one directory).
import { invoke } from "./bridge";

/** The chosen folder, or null when the user cancelled. */
export async function pickFolder(title: string): Promise<string | null> {
  const reply = await invoke<string | string[] | null>("plugin:dialog|open", {
    directory: true,
    multiple: false,
    title,
  });
  if (Array.isArray(reply)) return reply[0] ?? null;
  return typeof reply === "string" && reply !== "" ? reply : null;
}
