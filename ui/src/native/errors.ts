// How the page reads a failure. The shell rejects with the error text as a plain string; a
// fault in the page's own code arrives as an Error. Every shown failure text is made here.

/** The text of a rejected call or a thrown fault, kept exactly as sent. */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

const BUSY_MARKERS = ["already running", "Busy"];

/** Whether the shell refused a job because one of its kind is running already. */
export function isBusyRefusal(text: string): boolean {
  return BUSY_MARKERS.some((marker) => text.includes(marker));
}
