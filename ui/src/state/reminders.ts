// Scan reminders: the date arithmetic shared with the native side.
import type { Settings } from "../native/types";

export const DAY_MS = 86_400_000;

function daysInMonth(year: number, monthIndex: number): number {
  const date = new Date(0);
  date.setUTCFullYear(year, monthIndex + 1, 0);
  return date.getUTCDate();
}

/** The next reminder time after `base` (milliseconds), counted in UTC. */
export function nextReminderAt(base: number, value: number, unit: string): number {
  if (unit === "months") {
    if (value === 0) return base;
    const start = new Date(base);
    const index = start.getUTCFullYear() * 12 + start.getUTCMonth() + value;
    const year = Math.floor(index / 12);
    const month = index - year * 12;
    const day = Math.min(start.getUTCDate(), daysInMonth(year, month));
    const target = new Date(base);
    target.setUTCFullYear(year, month, day);
    const time = target.getTime();
    // Beyond the calendar's range: thirty days a month, as the native side counts.
    return Number.isFinite(time) ? time : base + value * 30 * DAY_MS;
  }
  const daysPerUnit = unit === "weeks" ? 7 : 1;
  return base + value * daysPerUnit * DAY_MS;
}

/** The reminder time a settings record gets from now by its own interval. */
export function nextFromNow(settings: Pick<Settings, "reminder_interval_value" | "reminder_interval_unit">): number {
  return nextReminderAt(Date.now(), settings.reminder_interval_value, settings.reminder_interval_unit);
}
