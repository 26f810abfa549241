// The bridge's contract documents (contract/ at the repository root): the native tests check
// their writers against them, and the page's tests answer their fake bridge with them.

const documents = import.meta.glob<unknown>("../../../contract/**/*.json", { eager: true, import: "default" });
const PREFIX = "../../../contract/";

/** Every document's name: its path under contract/ without ".json" ("commands/get_volumes"). */
export const contractNames: readonly string[] = Object.keys(documents)
  .map((path) => path.slice(PREFIX.length, -".json".length))
  .sort();

/** A fresh copy of one document, so a test may change it freely. */
export function contractDocument<T>(name: string): T {
  const document = documents[`${PREFIX}${name}.json`];
  if (document === undefined) throw new Error(`no contract document ${name}`);
  return structuredClone(document) as T;
}

/** The document that answers a call: "get_volumes" or a facility call "plugin:updater|check". */
export function replyDocumentName(cmd: string): string {
  const facility = /^plugin:([a-z_]+)\|([a-z_]+)$/.exec(cmd);
  return facility ? `shell/${facility[1]}.${facility[2]}` : `commands/${cmd}`;
}

/** The document of an event: "scan:done" is events/scan.done, "menu:feedback" shell/menu.feedback. */
export function eventDocumentName(event: string): string {
  return `${event.startsWith("menu:") ? "shell" : "events"}/${event.replace(":", ".")}`;
}
