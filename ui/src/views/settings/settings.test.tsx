import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../../App";
import { installBridge } from "../../native/bridge";
import type { Settings } from "../../native/types";
import { PageController } from "../../state/controller";
import { DEFAULT_SETTINGS } from "../../state/pageState";
import { FakeBridge } from "../../test/fakeBridge";
import { parseNumberEntry, permissionLine, shortenPath } from "./form";
import { showsScrollHint } from "./Exclusions";

let bridge: FakeBridge;
let controller: PageController;
let picked: unknown;

beforeEach(() => {
  picked = null;
  bridge = new FakeBridge()
    .on("get_app_version", () => "1.4.2")
    .on("get_lifetime_stats", () => ({
      lifetime_freed_bytes: 0,
      lifetime_cleans: 0,
      first_clean_at: null,
      last_clean_at: null,
    }))
    .on("get_volumes", () => [])
    .on("get_notification_permission_status", () => "denied")
    .on("request_notification_permission", () => "granted")
    .on("set_settings", (args) => args.settings)
    .on("scan_disk", () => ({ job_id: "job-1" }))
    .on("plugin:dialog|open", () => picked);
  installBridge(bridge);
  controller = new PageController();
});

async function showSettings(stored: Partial<Settings> = {}) {
  bridge.on("get_settings", () => ({ ...DEFAULT_SETTINGS, ...stored }));
  render(<App controller={controller} />);
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  act(() => {
    controller.dialogs.close("first-scan");
    controller.finishSplash();
    controller.navigation.navigate("settings");
  });
  bridge.calls.length = 0;
}

const settled = () =>
  act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });

const type = (name: string, text: string) =>
  fireEvent.change(screen.getByRole("textbox", { name }), { target: { value: text } });

describe("number fields", () => {
  it.each([
    ["abc", 30],
    ["", 30],
    ["0", 1],
    ["99999", 3650],
    ["7.9", 7],
    ["-4", 1],
  ])("typing %j into Old installers stores %d", async (entry, stored) => {
    await showSettings({ downloads_age_days: 30 });
    type("Old installers", entry);
    expect(controller.state.pageSettings.downloads_age_days).toBe(stored);
    // Nothing is written before "Save and rescan".
    expect(bridge.callsOf("set_settings")).toHaveLength(0);
  });

  it("shows the large-file minimum in MB and stores what is typed in bytes", async () => {
    await showSettings({ large_file_min_bytes: 104_857_600 });
    const field = screen.getByRole("textbox", { name: "Large file minimum" });
    expect(field).toHaveValue("100");
    type("Large file minimum", "250");
    expect(controller.state.pageSettings.large_file_min_bytes).toBe(262_144_000);
    fireEvent.blur(field);
    expect(field).toHaveValue("250");
  });

  it.each([
    ["12abc", 30],
    ["12", 12],
    ["1x", 30],
  ])("typing %j a key at a time into Old installers stores %d", async (entry, stored) => {
    await showSettings({ downloads_age_days: 30 });
    for (let end = 1; end <= entry.length; end += 1) type("Old installers", entry.slice(0, end));
    expect(controller.state.pageSettings.downloads_age_days).toBe(stored);
    expect(screen.getByRole("textbox", { name: "Old installers" })).toHaveValue(entry);
  });

  it("measures a new entry from the value stored by the last one", async () => {
    await showSettings({ reminder_enabled: true, reminder_interval_value: 7 });
    const field = screen.getByRole("textbox", { name: "Reminder interval" });
    for (const text of ["1", "14"]) type("Reminder interval", text);
    fireEvent.blur(field);
    for (const text of ["9", "9q"]) type("Reminder interval", text);
    expect(controller.state.pageSettings.reminder_interval_value).toBe(14);
  });

  it("keeps 0 Android devices and clamps at 20", async () => {
    await showSettings();
    type("Keep Android AVDs", "0");
    expect(controller.state.pageSettings.keep_android_avds).toBe(0);
    type("Keep Android AVDs", "50");
    expect(controller.state.pageSettings.keep_android_avds).toBe(20);
  });

  it.each([
    [" 12 ", 5, 1, 365, 12],
    ["1e3", 5, 1, 365, 365],
    ["Infinity", 5, 1, 365, 5],
    ["2.999", 5, 1, 365, 2],
    ["12abc", 5, 1, 365, 5],
    ["0x10", 5, 1, 365, 5],
    ["1 2", 5, 1, 365, 5],
    ["-", 5, 0, 20, 5],
    [".5", 5, 0, 20, 0],
  ])("parses %j (current %d, %d to %d) as %d", (entry, current, min, max, expected) => {
    expect(parseNumberEntry(entry, current, min, max)).toBe(expected);
  });
});

describe("scan scope", () => {
  it("disables the last tier switch that is on, and only that one", async () => {
    await showSettings({ scan_safe: true, scan_rebuildable: false, scan_optional: true });
    const optional = screen.getByRole("switch", { name: "Scan review categories" });
    fireEvent.click(screen.getByRole("switch", { name: "Scan safe categories" }));
    expect(controller.state.pageSettings.scan_safe).toBe(false);
    expect(optional).toBeDisabled();
    expect(optional).toHaveAttribute("aria-checked", "true");
    expect(screen.getByRole("switch", { name: "Scan safe categories" })).toBeEnabled();
    expect(screen.getByRole("switch", { name: "Include advanced application matches" })).toBeEnabled();
    expect(screen.getByRole("switch", { name: "Always preview before moving files" })).toBeDisabled();
  });

  it("shows the large-cleanup threshold as a size", async () => {
    await showSettings({ confirm_large_bytes: 5_000_000_000 });
    expect(screen.getByText("Confirm cleanups over 5.00 GB")).toBeInTheDocument();
  });
});

describe("exclusions", () => {
  it.each([
    ["/Users/ann/Downloads/Old", "~/Downloads/Old"],
    ["/Users/ann", "/Users/ann"],
    ["/Volumes/Work/cache", "/Volumes/Work/cache"],
    ["/Users/ann/", "~/"],
  ])("shortens %s to %s", (path, shown) => {
    expect(shortenPath(path)).toBe(shown);
  });

  it("adds a picked folder once, removes it by its shortened name, and asks the shell's chooser", async () => {
    await showSettings({ excluded_paths: ["/Users/ann/Movies"] });
    expect(screen.getByText("1 folder")).toBeInTheDocument();
    picked = "/Users/ann/Music";
    fireEvent.click(screen.getByRole("button", { name: "Add folder" }));
    await settled();
    expect(bridge.callsOf("plugin:dialog|open")[0]).toMatchObject({
      directory: true,
      title: "Exclude a folder from scans",
    });
    picked = "/Users/ann/Movies";
    fireEvent.click(screen.getByRole("button", { name: "Add folder" }));
    await settled();
    expect(controller.state.pageSettings.excluded_paths).toEqual(["/Users/ann/Movies", "/Users/ann/Music"]);
    const region = screen.getByRole("region", { name: "2 excluded folders" });
    expect(within(region).getByTitle("/Users/ann/Music")).toHaveTextContent("~/Music");
    fireEvent.click(within(region).getByRole("button", { name: "Remove ~/Movies" }));
    expect(controller.state.pageSettings.excluded_paths).toEqual(["/Users/ann/Music"]);
  });

  it("a cancelled or failed pick changes nothing", async () => {
    await showSettings();
    fireEvent.click(screen.getByRole("button", { name: "Add folder" }));
    bridge.on("plugin:dialog|open", () => {
      throw "The chooser is busy";
    });
    fireEvent.click(screen.getByRole("button", { name: "Add folder" }));
    await settled();
    expect(controller.state.pageSettings.excluded_paths).toEqual([]);
    expect(controller.state.errorText).toBeNull();
    expect(
      screen.getByText(
        "No custom exclusions. Documents, credentials, and system paths remain protected automatically.",
      ),
    ).toBeInTheDocument();
  });

  it("disables Add folder at 64 folders", async () => {
    const folders = Array.from({ length: 64 }, (_, n) => `/data/f${n}`);
    await showSettings({ excluded_paths: folders });
    expect(screen.getByRole("button", { name: "Add folder" })).toBeDisabled();
    expect(screen.getByRole("region", { name: "64 excluded folders" })).toHaveAttribute("tabindex", "0");
    act(() => {
      controller.store.update((state) => ({
        ...state,
        pageSettings: { ...state.pageSettings, excluded_paths: folders.slice(0, 63) },
      }));
    });
    expect(screen.getByRole("button", { name: "Add folder" })).toBeEnabled();
  });

  it.each([
    [7, false, 40, true],
    [7, false, 3, false],
    [6, false, 40, false],
    [4, true, 40, true],
    [3, true, 40, false],
  ])("%d folders (narrow %s, %d px to the end) show the hint: %s", (count, narrow, distance, shown) => {
    expect(showsScrollHint(count, narrow, distance)).toBe(shown);
  });
});

describe("scan reminders", () => {
  it.each([
    [false, "granted", "Turn on to schedule a macOS reminder."],
    [true, "granted", "macOS notifications allowed. Save changes to schedule reminders while the app is closed."],
    [
      true,
      "denied",
      "macOS notifications are off. Allow Brackenwolde in System Settings; in-app reminders still work.",
    ],
    [true, "unavailable", "System notifications need the installed app. In-app reminders still work in development."],
    [true, "no-service", "No notification service is running on this desktop. In-app reminders still work."],
    [true, "not-determined", "Save to allow macOS notifications. In-app reminders still work."],
  ])("on %s with %s reads the right line", (enabled, word, line) => {
    expect(permissionLine(enabled, word)).toBe(line);
  });

  it("switching on schedules from now, the interval moves it, switching off clears it", async () => {
    await showSettings({ reminder_interval_value: 2, reminder_interval_unit: "days" });
    expect(screen.getByRole("textbox", { name: "Reminder interval" })).toBeDisabled();
    expect(screen.getByRole("combobox", { name: "Reminder interval unit" })).toBeDisabled();
    const before = Date.now();
    fireEvent.click(screen.getByRole("switch", { name: "Enable scan reminders" }));
    const first = controller.state.pageSettings.reminder_next_at_ms as number;
    expect(first - before).toBeGreaterThanOrEqual(2 * 86_400_000);
    expect(first - Date.now()).toBeLessThanOrEqual(2 * 86_400_000);
    fireEvent.change(screen.getByRole("combobox", { name: "Reminder interval unit" }), { target: { value: "weeks" } });
    const weekly = controller.state.pageSettings.reminder_next_at_ms as number;
    expect(weekly - Date.now()).toBeGreaterThan(13 * 86_400_000);
    expect(screen.getByText(/Allow Brackenwolde in System Settings/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("switch", { name: "Enable scan reminders" }));
    expect(controller.state.pageSettings.reminder_next_at_ms).toBeNull();
  });
});

describe("appearance and saving", () => {
  it("previews the appearance at once, before anything is saved", async () => {
    await showSettings({ appearance: "dark" });
    expect(document.documentElement.dataset.theme).toBe("dark");
    fireEvent.click(screen.getByRole("radio", { name: "Light" }));
    expect(document.documentElement.dataset.theme).toBe("light");
    expect(controller.state.savedSettings.appearance).toBe("dark");
    expect(bridge.callsOf("set_settings")).toHaveLength(0);
  });

  it("asks for notification permission first, saves the form, then rescans", async () => {
    await showSettings();
    fireEvent.click(screen.getByRole("switch", { name: "Enable scan reminders" }));
    type("Old installers", "45");
    bridge.on("set_settings", (args) => ({ ...(args.settings as Settings), downloads_age_days: 44 }));
    fireEvent.click(screen.getByRole("button", { name: "Save and rescan" }));
    await settled();
    const order = bridge.calls.map((call) => call.cmd);
    expect(order.slice(0, 3)).toEqual(["request_notification_permission", "set_settings", "scan_disk"]);
    expect(bridge.callsOf("set_settings")[0]?.settings).toMatchObject({
      downloads_age_days: 45,
      reminder_enabled: true,
    });
    // The stored record comes back into both copies.
    expect(controller.state.savedSettings.downloads_age_days).toBe(44);
    expect(controller.state.pageSettings.downloads_age_days).toBe(44);
    expect(controller.state.notificationPermission).toBe("granted");
    expect(screen.getByRole("button", { name: "Scanning…" })).toBeDisabled();
  });

  it("a refused save shows the native text and changes nothing else", async () => {
    await showSettings();
    type("Old installers", "45");
    bridge.on("set_settings", () => {
      throw "You can exclude at most 64 folders";
    });
    fireEvent.click(screen.getByRole("button", { name: "Save and rescan" }));
    await settled();
    expect(controller.state.errorText).toBe("You can exclude at most 64 folders");
    expect(bridge.callsOf("request_notification_permission")).toHaveLength(0);
    expect(bridge.callsOf("scan_disk")).toHaveLength(0);
    expect(controller.state.savedSettings.downloads_age_days).toBe(30);
    expect(controller.state.pageSettings.downloads_age_days).toBe(45);
  });

  it("a refused save also says so in the save bar, until the next save", async () => {
    await showSettings();
    bridge.on("set_settings", () => {
      throw "You can exclude at most 64 folders";
    });
    fireEvent.click(screen.getByRole("button", { name: "Save and rescan" }));
    await settled();
    const bar = screen.getByRole("region", { name: "Save settings" });
    expect(bar).toHaveTextContent("Nothing was saved. Your changes stay in the form.");
    bridge.on("set_settings", (args) => args.settings);
    fireEvent.click(screen.getByRole("button", { name: "Save and rescan" }));
    await settled();
    expect(bar).not.toHaveTextContent("Nothing was saved");
  });

  it("shows the About card with the version", async () => {
    await showSettings();
    const about = screen.getByRole("region", { name: "About" });
    expect(within(about).getByText("Version 1.4.2")).toBeInTheDocument();
    expect(within(about).getByText("Brackenwolde")).toHaveAttribute("translate", "no");
    expect(about.querySelector("img")).toHaveAttribute("src", "/app-icon.png?v=rounded");
  });
});

describe("a save waiting for the notification permission answer", () => {
  const PERMISSION_WAIT_MS = 120_000;
  const waitingLine = "Waiting for your answer to the notification permission request. Nothing is saved until then.";

  afterEach(() => {
    vi.useRealTimers();
  });

  /** The native side answers the request after the given time, or fails as its wait runs out. */
  const answerAfter = (ms: number, answer: string | null) =>
    bridge.on(
      "request_notification_permission",
      () =>
        new Promise((resolve, reject) =>
          setTimeout(
            () => (answer === null ? reject("macOS notification permission request timed out") : resolve(answer)),
            ms,
          ),
        ),
    );
  const saveButton = () => within(screen.getByRole("region", { name: "Save settings" })).getByRole("button");
  const reminders = () => screen.getByRole("switch", { name: "Enable scan reminders" });

  /** Edits the form (switching reminders on when they are stored off) and saves. */
  async function startSave(stored: Partial<Settings> = {}) {
    await showSettings(stored);
    // From here on the permission wait runs on the test's clock.
    vi.useFakeTimers({ shouldAdvanceTime: false });
    if (!controller.state.pageSettings.reminder_enabled) fireEvent.click(reminders());
    type("Old installers", "45");
    fireEvent.click(saveButton());
    await act(() => vi.advanceTimersByTimeAsync(0));
  }

  it("shows the button busy and the line while it waits, then saves and rescans on an answer", async () => {
    answerAfter(30_000, "granted");
    await startSave();
    expect(saveButton()).toHaveTextContent("Saving…");
    expect(saveButton()).toHaveAttribute("aria-busy", "true");
    expect(saveButton()).toBeDisabled();
    expect(screen.getByText(waitingLine)).toBeInTheDocument();
    expect(bridge.callsOf("set_settings")).toHaveLength(0);

    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(screen.queryByText(waitingLine)).toBeNull();
    expect(bridge.callsOf("set_settings")[0]?.settings).toMatchObject({
      reminder_enabled: true,
      downloads_age_days: 45,
    });
    expect(bridge.callsOf("scan_disk")).toHaveLength(1);
    expect(saveButton()).toHaveTextContent("Scanning…");
    expect(saveButton()).toHaveAttribute("aria-busy", "false");
  });

  it.each([
    ["off", false],
    ["on", true],
  ])("without an answer saves nothing, says so, and shows the switch as stored (%s)", async (_, stored) => {
    answerAfter(PERMISSION_WAIT_MS, null);
    await startSave({ reminder_enabled: stored, reminder_next_at_ms: stored ? Date.now() + 86_400_000 : null });
    expect(reminders()).toBeChecked();
    await act(() => vi.advanceTimersByTimeAsync(PERMISSION_WAIT_MS));
    expect(bridge.callsOf("set_settings")).toHaveLength(0);
    expect(bridge.callsOf("scan_disk")).toHaveLength(0);
    expect(screen.getByRole("alert")).toHaveTextContent("macOS notification permission request timed out");
    expect(screen.getByRole("region", { name: "Save settings" })).toHaveTextContent(
      "Nothing was saved: the notification permission request ended without an answer. Scan reminders show as saved.",
    );
    expect(reminders().getAttribute("aria-checked")).toBe(String(stored));
    expect(controller.state.pageSettings.reminder_next_at_ms).toBe(controller.state.savedSettings.reminder_next_at_ms);
    // The form's other edits stay for the next try, which the button offers again.
    expect(controller.state.pageSettings.downloads_age_days).toBe(45);
    expect(saveButton()).toHaveTextContent("Save and rescan");
    expect(saveButton()).toBeEnabled();
  });
});
