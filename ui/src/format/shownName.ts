// Names and paths come from the disk and may hold anything: a right-to-left override would
// reverse the text around it, and a control character would not show at all. Every shown name
// goes through here.

/** Characters that are invisible or reorder text: C0 and C1 controls, and bidi formatting marks. */
// eslint-disable-next-line no-control-regex
const HIDDEN = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/gu;

/** The text with each hidden character shown as its code point, so that it reads as it is. */
export function visibleControls(text: string): string {
  return text.replace(HIDDEN, (char) => `⟨U+${char.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0")}⟩`);
}

/**
 * A name set into running text (toasts, labels, messages): its hidden characters shown, and
 * isolated (first-strong isolate ... pop directional isolate) so it cannot reorder the words
 * around it.
 */
export function isolatedName(text: string): string {
  return `\u2068${visibleControls(text)}\u2069`;
}
