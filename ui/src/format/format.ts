// Number, size and time texts shown across the page.

const UNITS = ["B", "KB", "MB", "GB", "TB"] as const;
const DECIMALS = [0, 1, 1, 2, 2] as const;

/** Decimal units; 999,999 bytes stays in KB ("1000.0 KB") because the unit is chosen first. */
export function formatBytes(bytes: number): string {
  if (!(bytes > 0)) return "0 B";
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < UNITS.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return `${value.toFixed(DECIMALS[unit])} ${UNITS[unit]}`;
}

/** The formatted size split at its space, for views that show value and unit apart. */
export function splitBytes(bytes: number): { value: string; unit: string } {
  const text = formatBytes(bytes);
  const space = text.indexOf(" ");
  return { value: text.slice(0, space), unit: text.slice(space + 1) };
}

const countFormat = new Intl.NumberFormat();

/** Groups a run of plain digits by thousands; text the locale already grouped stays as it is. */
export function groupDigits(text: string): string {
  return /^\d{4,}$/.test(text) ? text.replace(/\B(?=(\d{3})+$)/g, ",") : text;
}

/** The webview can run with no locale at all (POSIX), which groups nothing: counts still group. */
export function formatCount(count: number): string {
  return groupDigits(countFormat.format(count));
}

export function formatShortDate(ms: number | null | undefined): string {
  if (ms === null || ms === undefined || !Number.isFinite(ms)) return "Not available";
  try {
    const date = new Date(ms);
    if (Number.isNaN(date.getTime())) return "Not available";
    return date.toLocaleDateString(undefined, { year: "numeric", month: "short", day: "numeric" });
  } catch {
    return "Not available";
  }
}

export function formatSeconds(ms: number): string {
  return (ms / 1000).toFixed(1);
}

/** A grouped count and its noun, singular for exactly 1: "1 item", "2,400 items". */
export function countText(count: number, one: string, many = `${one}s`): string {
  return `${formatCount(count)} ${count === 1 ? one : many}`;
}
