// The in-app scan reminder: a toast when the saved reminder time comes, and the next time saved.
import * as commands from "../native/commands";
import { errorText } from "../native/errors";
import type { Settings } from "../native/types";
import { nextFromNow } from "../state/reminders";
import type { PageHost } from "./host";
import type { ScanFlow } from "./scan";

/** The longest wait a browser timer takes; longer waits are split into steps. */
export const MAX_TIMER_STEP_MS = 2_147_483_647;

export const REMINDER_TOAST = {
  title: "Ready for a storage check?",
  body: "Your scan reminder is due. A fresh scan will show what changed.",
  action: "Scan now",
} as const;

/**
 * Follows `savedSettings`: armed for its reminder time whenever it changes, disarmed when it
 * changes again or the page closes. Returns the function that stops it.
 */
export function startReminderTimer(host: PageHost, scan: ScanFlow): () => void {
  let armedFor: Settings | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const disarm = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  const fire = (saved: Settings) => {
    host.showToast({
      kind: "info",
      title: REMINDER_TOAST.title,
      body: REMINDER_TOAST.body,
      action: { label: REMINDER_TOAST.action, run: () => void scan.startFullScan() },
    });
    const oldTime = saved.reminder_next_at_ms;
    const moved: Settings = { ...saved, reminder_next_at_ms: nextFromNow(saved) };
    // An unsaved edit of the reminder in the form survives; otherwise the form follows.
    host.patch((state) => ({
      savedSettings: moved,
      pageSettings:
        state.pageSettings.reminder_next_at_ms === oldTime
          ? { ...state.pageSettings, reminder_next_at_ms: moved.reminder_next_at_ms }
          : state.pageSettings,
    }));
    commands.setSettings(moved).catch((reason: unknown) => host.showError(errorText(reason)));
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
    const saved = host.state.savedSettings;
    if (saved === armedFor) return;
    armedFor = saved;
    disarm();
    if (!saved.reminder_enabled || saved.reminder_next_at_ms === null) return;
    step(saved);
  };

  const unsubscribe = host.subscribe(follow);
  follow();
  return () => {
    unsubscribe();
    disarm();
  };
}
