// Scan reminders: the date arithmetic shared with the native side, and the in-app timer.
import * as commands from "../native/commands";
import type { Settings } from "../native/types";
import type { PageController } from "./controller";

export const DAY_MS = 86_400_000;
/** The longest wait a browser timer takes; longer waits are split into steps. */
export const MAX_TIMER_STEP_MS = 2_147_483_647;

export const REMINDER_TOAST = {
  title: "Ready for a storage check?",
  body: "Your scan reminder is due. A fresh scan will show what changed.",
  action: "Scan now",
} as const;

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

/**
 * Follows `savedSettings`: armed for its reminder time whenever it changes, disarmed when it
 * changes again or the page closes. Returns the function that stops it.
 */
export function startReminderTimer(controller: PageController): () => void {
  let armedFor: Settings | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const disarm = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  const fire = (saved: Settings) => {
    controller.showToast({
      kind: "info",
      title: REMINDER_TOAST.title,
      body: REMINDER_TOAST.body,
      action: { label: REMINDER_TOAST.action, run: () => void controller.startFullScan() },
    });
    const oldTime = saved.reminder_next_at_ms;
    const moved: Settings = { ...saved, reminder_next_at_ms: nextFromNow(saved) };
    // An unsaved edit of the reminder in the form survives; otherwise the form follows.
    controller.store.update((state) => ({
      ...state,
      savedSettings: moved,
      pageSettings:
        state.pageSettings.reminder_next_at_ms === oldTime
          ? { ...state.pageSettings, reminder_next_at_ms: moved.reminder_next_at_ms }
          : state.pageSettings,
    }));
    commands.setSettings(moved).catch((reason: unknown) => controller.showError(String(reason)));
  };

  const step = (saved: Settings) => {
    timer = null;
    const due = saved.reminder_next_at_ms;
    if (due === null) return;
    const remaining = due - Date.now();
    if (remaining > 0) {
      timer = setTimeout(() => step(saved), Math.min(remaining, MAX_TIMER_STEP_MS));
      return;
    }
    fire(saved);
  };

  const follow = () => {
    const saved = controller.state.savedSettings;
    if (saved === armedFor) return;
    armedFor = saved;
    disarm();
    if (!saved.reminder_enabled || saved.reminder_next_at_ms === null) return;
    step(saved);
  };

  const unsubscribe = controller.store.subscribe(follow);
  follow();
  return () => {
    unsubscribe();
    disarm();
  };
}
