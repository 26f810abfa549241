import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { installBridge } from "../native/bridge";
import type { Settings } from "../native/types";
import { FakeBridge } from "../test/fakeBridge";
import { PageController } from "./controller";
import { DEFAULT_SETTINGS } from "./pageState";
import { MAX_TIMER_STEP_MS, startReminderTimer } from "../flows/reminders";
import { DAY_MS, nextReminderAt } from "./reminders";

const utc = (text: string) => Date.parse(text);

describe("next reminder time", () => {
  it.each([
    ["2027-01-31T09:30:15.250Z", 1, "months", "2027-02-28T09:30:15.250Z"],
    ["2028-01-31T09:30:00.000Z", 1, "months", "2028-02-29T09:30:00.000Z"],
    ["2027-03-31T00:00:00.000Z", 1, "months", "2027-04-30T00:00:00.000Z"],
    ["2027-11-15T23:59:59.999Z", 3, "months", "2028-02-15T23:59:59.999Z"],
    ["2027-05-31T12:00:00.000Z", 24, "months", "2029-05-31T12:00:00.000Z"],
    ["2027-05-31T12:00:00.000Z", 0, "months", "2027-05-31T12:00:00.000Z"],
    ["2027-02-27T12:00:00.000Z", 2, "days", "2027-03-01T12:00:00.000Z"],
    ["2027-02-27T12:00:00.000Z", 2, "weeks", "2027-03-13T12:00:00.000Z"],
    ["2027-02-27T12:00:00.000Z", 2, "fortnights", "2027-03-01T12:00:00.000Z"],
  ])("%s plus %d %s is %s", (base, value, unit, expected) => {
    expect(new Date(nextReminderAt(utc(base), value, unit)).toISOString()).toBe(expected);
  });
});

describe("in-app reminder timer", () => {
  let bridge: FakeBridge;
  let controller: PageController;
  let stop: () => void;
  let shown: MockInstance<PageController["host"]["showToast"]>;

  beforeEach(() => {
    vi.useFakeTimers({ now: utc("2027-01-10T08:00:00.000Z") });
    bridge = new FakeBridge().on("set_settings", (args) => args.settings).on("scan_disk", () => ({ job_id: "j" }));
    installBridge(bridge);
    controller = new PageController();
    shown = vi.spyOn(controller.host, "showToast");
    stop = startReminderTimer(controller.host, controller.scan);
  });

  afterEach(() => {
    stop();
    vi.useRealTimers();
  });

  const reminder = (fields: Partial<Settings>): Settings => ({
    ...DEFAULT_SETTINGS,
    reminder_enabled: true,
    reminder_interval_value: 2,
    reminder_interval_unit: "weeks",
    ...fields,
  });

  const loadSettings = (saved: Settings, page: Settings = saved) =>
    controller.store.update((state) => ({ ...state, savedSettings: saved, pageSettings: page }));

  // Every toast shown, also those whose 9 seconds have passed.
  const reminderToasts = () =>
    shown.mock.calls.map(([toast]) => toast).filter((toast) => toast.title === "Ready for a storage check?");

  it("waits 40 days in two steps and fires once", async () => {
    const due = Date.now() + 40 * DAY_MS;
    loadSettings(reminder({ reminder_next_at_ms: due }));
    await vi.advanceTimersByTimeAsync(MAX_TIMER_STEP_MS);
    expect(reminderToasts()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(due - Date.now() - 1);
    expect(reminderToasts()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(reminderToasts()).toHaveLength(1);
    const toast = controller.state.toasts[0];
    if (!toast) throw new Error("the reminder toast is not shown");
    expect(toast).toMatchObject({
      kind: "info",
      body: "Your scan reminder is due. A fresh scan will show what changed.",
      action: { label: "Scan now" },
    });
    // The next time counts from the moment it fired, and the saved copy already holds it.
    const next = due + 14 * DAY_MS;
    expect(controller.state.savedSettings.reminder_next_at_ms).toBe(next);
    expect(bridge.callsOf("set_settings")).toEqual([
      { settings: expect.objectContaining({ reminder_next_at_ms: next }) },
    ]);
    await vi.advanceTimersByTimeAsync(13 * DAY_MS);
    expect(bridge.callsOf("set_settings")).toHaveLength(1);
    controller.host.runToastAction(toast);
    expect(bridge.callsOf("scan_disk")).toHaveLength(1);
  });

  it("fires at once for a time that passed while the page was closed, counting from that moment", async () => {
    loadSettings(
      reminder({
        reminder_next_at_ms: Date.now() - 3 * DAY_MS,
        reminder_interval_value: 1,
        reminder_interval_unit: "months",
      }),
    );
    expect(reminderToasts()).toHaveLength(1);
    expect(new Date(controller.state.savedSettings.reminder_next_at_ms as number).toISOString()).toBe(
      "2027-02-10T08:00:00.000Z",
    );
    await vi.advanceTimersByTimeAsync(DAY_MS);
    expect(reminderToasts()).toHaveLength(1);
  });

  it.each([
    ["follows the saved time", true],
    ["keeps an unsaved edit of the reminder", false],
  ])("the form %s", (_, same) => {
    const due = Date.now() + 1000;
    const edited = due + 5 * DAY_MS;
    loadSettings(reminder({ reminder_next_at_ms: due }), reminder({ reminder_next_at_ms: same ? due : edited }));
    vi.advanceTimersByTime(1000);
    const moved = controller.state.savedSettings.reminder_next_at_ms;
    expect(moved).toBe(Date.now() + 14 * DAY_MS);
    expect(controller.state.pageSettings.reminder_next_at_ms).toBe(same ? moved : edited);
  });

  it("does nothing while reminders are off or have no time", async () => {
    loadSettings(reminder({ reminder_enabled: false, reminder_next_at_ms: Date.now() - 1 }));
    loadSettings(reminder({ reminder_next_at_ms: null }));
    await vi.advanceTimersByTimeAsync(400 * DAY_MS);
    expect(reminderToasts()).toHaveLength(0);
  });

  it("a new saved record re-arms for its own time", async () => {
    loadSettings(reminder({ reminder_next_at_ms: Date.now() + 1000 }));
    loadSettings(reminder({ reminder_next_at_ms: Date.now() + 5000 }));
    await vi.advanceTimersByTimeAsync(4999);
    expect(reminderToasts()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(reminderToasts()).toHaveLength(1);
  });

  it("a failed save of the moved time shows its text and does not repeat the reminder", async () => {
    bridge.on("set_settings", () => {
      throw "Permission denied";
    });
    loadSettings(reminder({ reminder_next_at_ms: Date.now() }));
    await vi.advanceTimersByTimeAsync(0);
    expect(controller.state.errorText).toBe("Permission denied");
    await vi.advanceTimersByTimeAsync(DAY_MS);
    expect(reminderToasts()).toHaveLength(1);
  });
});
