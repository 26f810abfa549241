import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";
import { installBridge } from "./native/bridge";
import { PageController } from "./state/controller";
import type { JobStarted } from "./native/types";
import { contractDocument } from "./test/contract";
import { FakeBridge } from "./test/fakeBridge";
import { bootedBridge } from "./test/page";
import { items, pager, summary } from "./test/fixtures";

let bridge: FakeBridge;
let controller: PageController;

function mount() {
  document.body.innerHTML = '<div id="boot-splash"><img alt="" /></div>';
  return render(<App controller={controller} />);
}

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: false });
  bridge = bootedBridge();
  installBridge(bridge);
  controller = new PageController();
});

afterEach(() => {
  vi.useRealTimers();
});

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const splashDone = () => document.getElementById("boot-splash")?.classList.contains("is-done") ?? "removed";

/** The scan's end, its safe tier holding `safe` bytes. */
const scanDone = (duration_ms: number, safe: number) =>
  bridge.emit("scan:done", { duration_ms, totals_by_tier: { safe, rebuildable: 0, optional: 0, dangerous: 0 } });
const cancelFromTopBar = () =>
  fireEvent.click(within(document.querySelector(".bw-topbar") as HTMLElement).getByRole("button", { name: "Cancel" }));

describe("boot", () => {
  it("keeps the splash for 650 ms when settings reply within 100 ms, then removes it 300 ms after the fade", async () => {
    bridge.on(
      "get_settings",
      () => new Promise((resolve) => setTimeout(() => resolve({ permission_setup_complete: true }), 100)),
    );
    mount();
    await advance(100);
    expect(controller.state.settingsLoaded).toBe(true);
    await advance(540);
    expect(splashDone()).toBe(false);
    expect(controller.state.splashShown).toBe(true);
    await advance(10);
    expect(splashDone()).toBe(true);
    expect(controller.state.splashShown).toBe(false);
    await advance(299);
    expect(splashDone()).toBe(true);
    await advance(1);
    expect(splashDone()).toBe("removed");
  });

  it("finishes the splash at 2,000 ms when settings never reply", async () => {
    bridge.on("get_settings", () => new Promise(() => {}));
    mount();
    await advance(1999);
    expect(splashDone()).toBe(false);
    await advance(1);
    expect(splashDone()).toBe(true);
    expect(controller.state.settingsLoaded).toBe(false);
    expect(screen.queryByRole("navigation", { name: "App" })).toBeNull();
  });

  it("runs once when the root mounts twice", async () => {
    const first = mount();
    first.unmount();
    render(<App controller={controller} />);
    await advance(700);
    expect(bridge.callsOf("get_settings")).toHaveLength(1);
    expect(bridge.callsOf("scan_disk")).toHaveLength(1);
  });

  it("lays the reply over the page defaults: a missing appearance stays dark", async () => {
    bridge.on("get_settings", () => ({ permission_setup_complete: true, downloads_age_days: 7 }));
    mount();
    await advance(700);
    expect(controller.state.pageSettings).toMatchObject({ appearance: "dark", downloads_age_days: 7, scan_safe: true });
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(controller.state.appVersion).toBe(contractDocument("commands/get_app_version"));
    expect(controller.state.notificationPermission).toBe("denied");
  });

  it("uses the page defaults when get_settings fails, and then waits for the first-scan answer", async () => {
    bridge.on("get_settings", () => {
      throw "settings";
    });
    mount();
    await advance(700);
    expect(controller.state.settingsLoaded).toBe(true);
    expect(screen.getByRole("dialog", { name: "Choose scan permissions" })).toBeInTheDocument();
  });

  it("starts the first scan only after the first-scan dialog is answered", async () => {
    bridge.on("get_settings", () => ({ permission_setup_complete: false }));
    mount();
    await advance(700);
    const dialog = screen.getByRole("dialog", { name: "Choose scan permissions" });
    expect(bridge.callsOf("scan_disk")).toHaveLength(0);

    fireEvent.click(within(dialog).getByRole("button", { name: "Start scan" }));
    await advance(0);
    expect(bridge.callsOf("set_settings")[0]?.settings).toMatchObject({ permission_setup_complete: true });
    expect(bridge.callsOf("scan_disk")).toEqual([{ volume: null }]);
    expect(screen.queryByRole("dialog", { name: "Choose scan permissions" })).toBeNull();
    expect(controller.state.savedSettings.permission_setup_complete).toBe(true);
  });

  it("Escape answers the first-scan dialog as Skip for now, also when saving fails", async () => {
    bridge.on("get_settings", () => ({ permission_setup_complete: false }));
    bridge.on("set_settings", () => {
      throw "disk full";
    });
    mount();
    await advance(700);
    fireEvent.keyDown(window, { key: "Escape" });
    await advance(0);
    expect(bridge.callsOf("scan_disk")).toHaveLength(1);
    expect(controller.state.savedSettings.permission_setup_complete).toBe(false);
  });
});

describe("events", () => {
  it("subscribes on mount and unsubscribes on unmount", () => {
    const view = mount();
    expect(bridge.listenerCount("scan:category")).toBe(1);
    expect(bridge.listenerCount("scan:done")).toBe(1);
    view.unmount();
    expect(bridge.listenerCount("scan:category")).toBe(0);
    expect(bridge.listenerCount("scan:done")).toBe(0);
  });

  it("the end of a full scan shows its toast, which leaves after 9 seconds", async () => {
    mount();
    await advance(700);
    act(() => bridge.emit("scan:category", summary("c", { bytes: 2_000_000 })));
    act(() =>
      bridge.emit("scan:done", {
        duration_ms: 12_345,
        totals_by_tier: { safe: 1_000_000, rebuildable: 500_000, optional: 0, dangerous: 9 },
      }),
    );
    await advance(0);
    const toast = screen.getByRole("status");
    // The categories the heading counts, not the scan's totals by tier.
    expect(within(toast).getByText("2.0 MB found")).toBeInTheDocument();
    expect(
      within(toast).getByText("Review every item before choosing what moves to Trash in 12.3 seconds."),
    ).toBeInTheDocument();
    expect(screen.getByText(/^Scanned .*, 12\.3s$/)).toBeInTheDocument();
    await advance(8_999);
    expect(screen.queryByRole("status")).not.toBeNull();
    await advance(1);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("the toast action shows the results and removes the toast", async () => {
    mount();
    await advance(700);
    act(() => scanDone(0, 0));
    await advance(0);
    expect(screen.getByText("Review every item before choosing what moves to Trash.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Review results" }));
    expect(controller.state.view).toBe("results");
    expect(screen.queryByRole("status")).toBeNull();
  });
});

describe("toasts", () => {
  it("a newer scan's found toast replaces the older one; other toasts stay", async () => {
    mount();
    await advance(700);
    act(() => controller.host.showToast({ kind: "warning", title: "Some items were partly cleaned" }));
    act(() => bridge.emit("scan:category", summary("c", { bytes: 6_600_000 })));
    act(() => scanDone(0, 6_600_000));
    await advance(0);
    await act(() => controller.scan.startFullScan());
    act(() => bridge.emit("scan:category", summary("c", { bytes: 4_900_000 })));
    act(() => scanDone(0, 4_900_000));
    await advance(0);
    const titles = screen.getAllByRole("status").map((toast) => toast.querySelector("p")?.textContent);
    expect(titles).toEqual(["Some items were partly cleaned", "4.9 MB found"]);
  });
});

describe("sidebar", () => {
  it("names each entry by its label alone; the Cleanup count describes it", async () => {
    mount();
    await advance(700);
    const nav = screen.getByRole("navigation", { name: "App" });
    const labels = ["Overview", "Cleanup", "Developer", "Large Files", "Applications", "Settings"];
    const named = () => labels.map((name) => within(nav).getByRole("button", { name }));
    expect(named().map((entry) => entry.getAttribute("aria-describedby"))).toEqual(labels.map(() => null));
    act(() => bridge.emit("scan:category", summary("a", { bytes: 5 })));
    expect(within(nav).getByRole("button", { name: "Cleanup", description: "1 category with findings" })).toBe(
      named()[1],
    );
    act(() => bridge.emit("scan:category", summary("b", { status: "scanning" })));
    expect(named()[1]).toHaveAccessibleDescription("2 categories with findings");
  });
});

describe("scan controls", () => {
  it("a scan already running elsewhere keeps the banner and shows no error", async () => {
    bridge.on("scan_disk", () => {
      throw "another job is already running";
    });
    mount();
    await advance(700);
    expect(screen.getByRole("progressbar", { name: "Preparing your local scan" })).toHaveAttribute(
      "aria-valuetext",
      "Scan in progress",
    );
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getAllByRole("button", { name: "Cancel" }).length).toBeGreaterThan(0);
  });

  it("any other failure ends the scanning state and shows the text exactly", async () => {
    bridge.on("scan_disk", () => {
      throw "Scan could not start: tier switches are all off";
    });
    mount();
    await advance(700);
    expect(screen.getByRole("alert")).toHaveTextContent("Scan could not start: tier switches are all off");
    expect(controller.state.scanning).toBe(false);
  });

  it("the banner counts every check, the Trash's too, and says Complete only once all are done", async () => {
    mount();
    await advance(700);
    act(() => {
      bridge.emit("scan:category", summary("a"));
      bridge.emit("scan:category", summary("c", { status: "unavailable" }));
      bridge.emit("scan:category", summary("trash", { status: "scanning", measure_only: true }));
    });
    await advance(2_000);
    const bar = screen.getByRole("progressbar", { name: "Scanning your Mac" });
    expect(bar).toHaveAttribute("aria-valuenow", "67");
    expect(bar).toHaveAttribute("aria-valuetext", "2 of 3 storage checks complete");
    expect(screen.getByText("2s")).toBeInTheDocument();
    expect(screen.getByText("Working")).toBeInTheDocument();
    expect(screen.queryByText("Complete")).toBeNull();

    // The slow Trash check finishes last.
    act(() => bridge.emit("scan:category", summary("trash", { measure_only: true })));
    expect(bar).toHaveAttribute("aria-valuetext", "3 of 3 storage checks complete");
    expect(bar).toHaveAttribute("aria-valuenow", "100");
    expect(screen.getByText("Complete")).toBeInTheDocument();
  });

  it("a cancelled scan ends as cancelled: no found toast, no scan time, unfinished rows not scanned", async () => {
    bridge.on("cancel_job", () => ({ ok: true }));
    mount();
    await advance(700);
    act(() => {
      bridge.emit(
        "scan:category",
        summary("user_caches", { display_name: "User Caches", status: "scanning", bytes: 0, file_count: 0 }),
      );
      bridge.emit("scan:category", summary("user_logs", { display_name: "User Logs", bytes: 2_000 }));
      bridge.emit(
        "scan:category",
        summary("trash", { status: "scanning", bytes: 0, file_count: 0, measure_only: true }),
      );
    });
    cancelFromTopBar();
    act(() => scanDone(900, 2_000));
    await advance(0);
    expect(screen.queryByText(/found$/)).toBeNull();
    const topBar = document.querySelector(".bw-topbar") as HTMLElement;
    expect(topBar).toHaveTextContent("Scan cancelled");
    expect(topBar).not.toHaveTextContent("Scanned");
    expect(screen.getByRole("button", { name: /^Empty Trash/ })).toHaveTextContent("Not scanned");

    act(() => controller.navigation.navigate("results"));
    const caches = screen.getByRole("checkbox", { name: "Select User Caches" }).closest("li") as HTMLElement;
    expect(caches).toHaveTextContent("Not scanned");
    expect(caches).not.toHaveTextContent("Scanning");
    expect(screen.getByRole("checkbox", { name: "Select User Caches" })).toBeDisabled();
    expect(screen.getByText(/reclaimable across/).closest("p")).toHaveTextContent("2.0 KB reclaimable across 1 item");
  });

  it("a check that ran out of time before measuring anything is listed as not measured, not left out", async () => {
    mount();
    await advance(700);
    act(() => {
      bridge.emit("scan:category", summary("user_logs", { display_name: "User Logs", bytes: 2_000 }));
      bridge.emit(
        "scan:category",
        summary("xcode_derived", { display_name: "Xcode DerivedData", status: "error", bytes: 0, file_count: 0 }),
      );
      scanDone(900, 2_000);
    });
    await advance(0);
    act(() => controller.navigation.navigate("results"));
    const row = screen.getByRole("checkbox", { name: "Select Xcode DerivedData" }).closest("li") as HTMLElement;
    expect(row).toHaveTextContent("Ran out of time before anything was measured");
    expect(row).toHaveTextContent("Not measured");
    expect(row).not.toHaveTextContent("0 B");
    const tick = screen.getByRole("checkbox", { name: "Select Xcode DerivedData" });
    expect(tick).toBeDisabled();
    expect(tick).not.toBeChecked();
    expect(screen.getByText(/reclaimable across/).closest("p")).toHaveTextContent("2.0 KB reclaimable across 1 item");
  });

  it("a cancel that comes after the last check leaves the scan complete", async () => {
    bridge.on("cancel_job", () => ({ ok: true }));
    mount();
    await advance(700);
    act(() => bridge.emit("scan:category", summary("user_logs", { bytes: 2_000 })));
    cancelFromTopBar();
    act(() => scanDone(900, 2_000));
    await advance(0);
    expect(screen.getByText("2.0 KB found")).toBeInTheDocument();
    expect(document.querySelector(".bw-topbar")).toHaveTextContent("Scanned");
  });

  it("Cancel sends the scan's job id", async () => {
    bridge.on("cancel_job", () => ({ ok: true }));
    mount();
    await advance(700);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await advance(0);
    expect(bridge.callsOf("cancel_job")).toEqual([
      { jobId: contractDocument<JobStarted>("commands/scan_disk").job_id },
    ]);
  });
});

describe("appearance", () => {
  it("the toggle switches at once, saves, and puts the old value back on failure", async () => {
    mount();
    await advance(700);
    fireEvent.click(screen.getByRole("button", { name: "Switch to light appearance" }));
    expect(document.documentElement.dataset.theme).toBe("light");
    await advance(0);
    expect(bridge.callsOf("set_settings")[0]?.settings).toMatchObject({ appearance: "light" });
    expect(controller.state.savedSettings.appearance).toBe("light");

    bridge.on("set_settings", () => {
      throw "could not write settings.json";
    });
    fireEvent.click(screen.getByRole("button", { name: "Switch to dark appearance" }));
    await advance(0);
    expect(document.documentElement.dataset.theme).toBe("light");
    expect(screen.getByRole("alert")).toHaveTextContent("could not write settings.json");
  });

  it("system follows the system's preference", async () => {
    let listener: ((event: { matches: boolean }) => void) | null = null;
    window.matchMedia = vi.fn().mockReturnValue({
      matches: false,
      addEventListener: (_: string, handler: typeof listener) => (listener = handler),
      removeEventListener: () => {},
    }) as unknown as typeof window.matchMedia;
    bridge.on("get_settings", () => ({ permission_setup_complete: true, appearance: "system" }));
    mount();
    await advance(700);
    expect(document.documentElement.dataset.theme).toBe("light");
    act(() => listener?.({ matches: true }));
    expect(document.documentElement.dataset.theme).toBe("dark");
    delete (window as { matchMedia?: unknown }).matchMedia;
  });
});

describe("dialogs", () => {
  it("Escape closes nothing while a clean runs, and the drill-down otherwise", async () => {
    bridge.on("list_category_items", pager({ c: items("c", 2) }));
    mount();
    await advance(700);
    act(() => bridge.emit("scan:category", summary("c", { file_count: 2 })));
    await act(() => controller.drill.open("c"));
    expect(screen.getByRole("dialog", { name: "c" })).toBeInTheDocument();

    act(() => controller.store.update((state) => ({ ...state, cleaning: true, cleaningJobId: "clean-1" })));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByRole("dialog", { name: "c" })).toBeInTheDocument();

    act(() => controller.store.update((state) => ({ ...state, cleaning: false, cleaningJobId: null })));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "c" })).toBeNull();
  });

  it("moves focus into a dialog, cycles Tab inside it and returns focus when it closes", async () => {
    mount();
    await advance(700);
    const opener = screen.getAllByRole("button", { name: "Privacy and safety How cleanup works" })[0]!;
    opener.focus();
    fireEvent.click(opener);
    const dialog = screen.getByRole("dialog", { name: "Privacy and safety" });
    const close = within(dialog).getByRole("button", { name: "Close" });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(close, { key: "Tab" });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});
