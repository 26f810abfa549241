// The Impact report: opening it, and the figures its dialog draws.
import { errorText } from "../native/errors";
import * as commands from "../native/commands";
import type { DailyFreed, ImpactReport } from "../native/types";
import { formatBytes } from "../format/format";
import type { DialogFlow } from "./dialogs";
import type { PageHost } from "./host";

export const RECENT_LIMIT = 40;
export const PULSE_DAYS = 14;
export const PULSE_HEIGHT = 78;
export const PULSE_MIN_HEIGHT = 5;
export const TOP_CATEGORIES = 6;
export const JOURNAL_ENTRIES = 6;
export const COPIED_MS = 2000;

export class ImpactFlow {
  constructor(
    private readonly host: PageHost,
    private readonly dialogs: DialogFlow,
  ) {}

  /** The Impact button: the report asked afresh each time. */
  async open(): Promise<void> {
    try {
      const report = await commands.getImpact(RECENT_LIMIT);
      this.host.patch({
        lifetimeStats: {
          lifetime_freed_bytes: report.lifetime_freed_bytes,
          lifetime_cleans: report.lifetime_cleans,
          first_clean_at: report.first_clean_at,
          last_clean_at: report.last_clean_at,
        },
      });
      this.dialogs.close("impact");
      this.dialogs.open({ kind: "impact", report });
    } catch (reason) {
      this.host.showError(errorText(reason));
    }
  }
}

export interface PulseBar {
  date: string;
  freed: number;
  height: number;
  opacity: number;
}

/** The last 14 days, oldest first, scaled to the largest day (at least one byte). */
export function pulseBars(daily: readonly DailyFreed[]): PulseBar[] {
  const days = daily.slice(-PULSE_DAYS);
  const largest = Math.max(1, ...days.map((day) => day.freed_bytes));
  return days.map((day) => ({
    date: day.date,
    freed: day.freed_bytes,
    height: Math.max(PULSE_MIN_HEIGHT, Math.round((day.freed_bytes / largest) * PULSE_HEIGHT)),
    opacity: day.freed_bytes > 0 ? 1 : 0.24,
  }));
}

export const plural = (count: number, word: string) => `${word}${count === 1 ? "" : "s"}`;

/** The preview line of the share card. */
export function sharePreview(report: ImpactReport): string {
  const count = report.lifetime_cleans;
  return `I've reclaimed ${formatBytes(report.lifetime_freed_bytes)} with Brackenwolde across ${count} ${plural(count, "cleanup")}.`;
}

/** What "Copy summary" puts on the clipboard. */
export function shareSummary(report: ImpactReport): string {
  const count = report.lifetime_cleans;
  return `I've reclaimed ${formatBytes(report.lifetime_freed_bytes)} with Brackenwolde across ${count} ${plural(count, "clean")}.`;
}

/** Short month, numeric day, numeric year. */
export function impactDate(iso: string): string {
  return new Date(iso).toLocaleDateString(undefined, { month: "short", day: "numeric", year: "numeric" });
}

/** Hour and two-digit minute. */
export function impactTime(iso: string): string {
  return new Date(iso).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
}

/** A category's share of the lifetime freed bytes, at most 100 percent. */
export function categoryShare(freed: number, lifetime: number): number {
  if (lifetime <= 0) return 0;
  return Math.min(100, (freed / lifetime) * 100);
}
