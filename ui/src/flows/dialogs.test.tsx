import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { ImpactReport } from "../native/types";
import type { PageController } from "../state/controller";
import type { FakeBridge } from "../test/fakeBridge";
import { summary } from "../test/fixtures";
import { bootedBridge, renderPage, settle } from "../test/page";
import { feedbackFailureText, feedbackProblem } from "./feedback";
import { pulseBars } from "./impact";

let bridge: FakeBridge;
let controller: PageController;

async function page(setup: (bridge: FakeBridge) => void = () => {}) {
  bridge = bootedBridge();
  setup(bridge);
  controller = await renderPage(bridge);
}

const click = async (name: string, root: HTMLElement = document.body) => {
  fireEvent.click(within(root).getByRole("button", { name }));
  await settle();
};
const emptyResult = (freed: number) => ({
  requested_bytes: freed,
  freed_bytes: freed,
  files_moved: 2,
  skipped: [],
  errors: [],
  partly_cleaned: [],
});

describe("Empty Trash", () => {
  it("asks with the Trash's figures, empties it, and scans again", async () => {
    await page((b) => b.on("empty_trash", () => emptyResult(2_500_000)));
    act(() => bridge.emit("scan:category", summary("trash", { file_count: 4, bytes: 2_500_000 })));
    act(() => controller.trash.start());
    const dialog = screen.getByRole("alertdialog", { name: "Empty Trash?" });
    expect(dialog).toHaveTextContent(
      "This permanently deletes 4 items and 2.5 MB already in Trash. You cannot undo this.",
    );
    const scans = bridge.callsOf("scan_disk").length;
    await click("Empty Trash", dialog);
    expect(bridge.callsOf("empty_trash")).toEqual([{ confirmed: true }]);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(bridge.callsOf("scan_disk")).toHaveLength(scans + 1);
    expect(screen.getByRole("status", { name: "" })).toBeDefined();
    expect(screen.getByText("Trash emptied").parentElement).toHaveTextContent("2.5 MB permanently freed from disk.");
  });

  it("keeps the dialog open with the failure", async () => {
    await page((b) =>
      b.on("empty_trash", () => {
        throw "another job is already running";
      }),
    );
    act(() => bridge.emit("scan:category", summary("trash", { file_count: 1, bytes: 0 })));
    act(() => controller.trash.start());
    expect(screen.getByRole("alertdialog", { name: "Empty Trash?" })).toHaveTextContent(
      "This permanently deletes 1 item already in Trash.",
    );
    await click("Empty Trash", screen.getByRole("alertdialog"));
    expect(screen.getByRole("alertdialog", { name: "Empty Trash?" })).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent("another job is already running");
  });

  it.each([
    [
      "measured in part",
      { status: "partial" as const, file_count: 20_009, bytes: 3_000 },
      "20,009 items already in Trash",
    ],
    ["not measured at all", { status: "error" as const, file_count: 0, bytes: 0 }, "everything in Trash"],
  ])("a Trash %s can still be emptied, and the dialog gives no size", async (_name, fields, what) => {
    await page((b) => b.on("empty_trash", () => emptyResult(9_000)));
    act(() => {
      bridge.emit("scan:category", summary("trash", { measure_only: true, ...fields }));
      bridge.emit("scan:done", {
        duration_ms: 0,
        totals_by_tier: { safe: 0, rebuildable: 0, optional: 0, dangerous: 0 },
      });
      controller.navigation.navigate("results");
    });
    const button = screen.getByRole("button", { name: /^Empty Trash/ });
    expect(button).toBeEnabled();
    expect(button).not.toHaveTextContent("0 B");
    fireEvent.click(button);
    expect(screen.getByRole("alertdialog", { name: "Empty Trash?" })).toHaveTextContent(
      `This permanently deletes ${what}. You cannot undo this.`,
    );
    await click("Empty Trash", screen.getByRole("alertdialog"));
    expect(bridge.callsOf("empty_trash")).toEqual([{ confirmed: true }]);
  });

  it("does nothing with an empty Trash or none at all", async () => {
    await page();
    act(() => controller.trash.start());
    act(() => bridge.emit("scan:category", summary("trash", { file_count: 0, bytes: 0 })));
    act(() => controller.trash.start());
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it.each([
    [3, "Trash holds 3 items, but macOS blocks"],
    [1, "Trash holds 1 item, but macOS blocks"],
    [0, "Trash holds some items, but macOS blocks"],
  ])("with a locked Trash of %s items opens Full Disk Access Required", async (count, text) => {
    await page();
    act(() => bridge.emit("scan:category", summary("trash", { file_count: count, bytes: 0, permission_error: true })));
    act(() => controller.dialogs.close("full-disk-access"));
    act(() => controller.trash.start());
    expect(screen.getByRole("dialog", { name: "Full Disk Access Required" })).toHaveTextContent(text);
  });
});

describe("Full Disk Access", () => {
  it("opens once per scan for the first locked Trash and raises the notice", async () => {
    await page((b) =>
      b.on("check_trash_access", () => ({ readable: false, item_count: 0, needs_full_disk_access: false })),
    );
    act(() => bridge.emit("scan:category", summary("trash", { file_count: 7, permission_error: true })));
    expect(screen.getByRole("dialog", { name: "Full Disk Access Required" })).toHaveTextContent("Trash holds 7 items");
    await click("Not Now");
    act(() => bridge.emit("scan:category", summary("trash", { file_count: 7, permission_error: true })));
    expect(screen.queryByRole("dialog", { name: "Full Disk Access Required" })).toBeNull();
    const notice = screen.getByRole("status", { name: "Full Disk Access" });
    expect(notice).toHaveTextContent("Trash and some folders need Full Disk Access before their size can be measured.");

    await click("I’ve Granted Access", notice);
    expect(screen.getByRole("status", { name: "Full Disk Access" })).toHaveTextContent(
      "Trash is still locked. In Full Disk Access, enable Brackenwolde (or your terminal host), then click ‘I’ve Granted Access’ again.",
    );
  });

  it("clears the notice and the dialog and scans again once the Trash reads", async () => {
    await page((b) =>
      b.on("check_trash_access", () => ({ readable: true, item_count: 2, needs_full_disk_access: false })),
    );
    act(() => bridge.emit("scan:category", summary("trash", { file_count: 2, permission_error: true })));
    const scans = bridge.callsOf("scan_disk").length;
    await click("I’ve Granted Access", screen.getByRole("dialog", { name: "Full Disk Access Required" }));
    expect(screen.queryByRole("dialog", { name: "Full Disk Access Required" })).toBeNull();
    expect(screen.queryByRole("status", { name: "Full Disk Access" })).toBeNull();
    expect(bridge.callsOf("scan_disk")).toHaveLength(scans + 1);
  });

  it("shows a failure of Open Settings in the error notice", async () => {
    await page((b) =>
      b.on("open_full_disk_access_settings", () => {
        throw "No such file or directory (os error 2)";
      }),
    );
    act(() => bridge.emit("scan:category", summary("user_caches", { permission_error: true })));
    await click("Open Settings", screen.getByRole("status", { name: "Full Disk Access" }));
    expect(screen.getByRole("alert")).toHaveTextContent("No such file or directory (os error 2)");
  });
});

const day = (n: number) => new Date(Date.UTC(2026, 11, 2 + n)).toISOString().slice(0, 10);
const report = (fields: Partial<ImpactReport> = {}): ImpactReport => ({
  lifetime_freed_bytes: 3_000_000_000,
  lifetime_cleans: 1,
  first_clean_at: "2026-12-10T10:05:00Z",
  last_clean_at: "2026-12-10T10:05:00Z",
  freed_last_30_days: 3_000_000_000,
  cleans_last_30_days: 1,
  daily: Array.from({ length: 14 }, (_, n) => ({
    date: day(n),
    freed_bytes: n === 13 ? 3_000_000_000 : n === 12 ? 1_500_000_000 : 0,
  })),
  categories: Array.from({ length: 7 }, (_, n) => ({
    category_id: `cat_${n}`,
    display_name: n === 1 ? "" : `Category ${n}`,
    freed_bytes: 1000 - n,
  })),
  recent: [
    {
      id: "h1",
      timestamp: "2026-12-10T10:05:00Z",
      item_ids: ["a"],
      requested_bytes: 1,
      freed_bytes: 3_000_000_000,
      skipped: [{ item_id: "b", path: null, reason: "cancelled" }],
      category_breakdown: [],
      partly_cleaned: [],
    },
  ],
  ...fields,
});

describe("Impact", () => {
  it("shows the empty record before the first clean", async () => {
    await page((b) =>
      b.on("get_impact", () => report({ lifetime_cleans: 0, lifetime_freed_bytes: 0, categories: [], recent: [] })),
    );
    await act(() => controller.impact.open());
    expect(bridge.callsOf("get_impact")).toEqual([{ recentLimit: 40 }]);
    expect(screen.getByRole("dialog", { name: "Impact" })).toHaveTextContent(
      "Ready when you areYour reclaimed space will appear here.Complete a cleanup to build a private record",
    );
  });

  it("shows the summary, top six categories, the journal and the share text", async () => {
    await page((b) => b.on("get_impact", () => report()));
    await act(() => controller.impact.open());
    const dialog = screen.getByRole("dialog", { name: "Impact" });
    expect(within(dialog).getByLabelText("Space recovered")).toHaveTextContent(
      /3\.00 GBReclaimed across 1 cleanup since Dec 10, 2026/,
    );
    expect(within(dialog).getByLabelText("Reclaim pulse")).toHaveTextContent(`4.50 GB${day(0)}Today`);
    const ranks = within(within(dialog).getByLabelText("Where it came from")).getAllByRole("listitem");
    expect(ranks.map((row) => row.textContent?.slice(0, 12))).toEqual([
      "01Category 0",
      "02cat_1999 B",
      "03Category 2",
      "04Category 3",
      "05Category 4",
      "06Category 5",
    ]);
    expect(within(dialog).getByLabelText("Cleanup journal")).toHaveTextContent("1 skipped3.00 GB");
    expect(within(dialog).getByLabelText("Share")).toHaveTextContent(
      "I've reclaimed 3.00 GB with Brackenwolde across 1 cleanup.",
    );
    expect(controller.state.lifetimeStats?.lifetime_freed_bytes).toBe(3_000_000_000);
  });

  it("tells a clean that removed items in part as partly cleaned, with what went and why the rest stayed", async () => {
    const kept = "kept 1 protected place inside it, the first: /home/u/cache/.git";
    const partly = {
      id: "h2",
      timestamp: "2026-12-11T09:30:00Z",
      item_ids: ["a", "c"],
      requested_bytes: 3_000_000,
      freed_bytes: 2_000_000,
      skipped: [],
      category_breakdown: [{ category_id: "user_caches", display_name: "User Caches", freed_bytes: 2_000_000 }],
      partly_cleaned: [
        { item_id: "a", path: "/home/u/cache", freed_bytes: 1_500_000, files: 2, reason: kept },
        { item_id: "c", path: "/home/u/.Trash/old", freed_bytes: 4096, files: 1, reason: "Permission denied" },
      ],
    };
    await page((b) => b.on("get_impact", () => report({ recent: [partly] })));
    await act(() => controller.impact.open());
    const [row] = within(screen.getByLabelText("Cleanup journal")).getAllByRole("listitem");
    expect(row).toHaveTextContent("2 partly cleaned2.0 MB");
    expect(row).not.toHaveTextContent("skipped");
    expect(within(row as HTMLElement).getByText("2 partly cleaned")).toHaveAttribute(
      "title",
      `Partly cleaned, 1.5 MB and 2 files went: ${kept}\nPartly cleaned, 4.1 KB and 1 file went: Permission denied`,
    );
  });

  it("copies the summary, reads Copied for two seconds, and says when the clipboard fails", async () => {
    await page((b) => b.on("get_impact", () => report({ lifetime_cleans: 3 })));
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText } });
    await act(() => controller.impact.open());
    vi.useFakeTimers();
    try {
      fireEvent.click(screen.getByRole("button", { name: "Copy summary" }));
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(writeText).toHaveBeenCalledWith("I've reclaimed 3.00 GB with Brackenwolde across 3 cleans.");
      expect(screen.getByRole("button", { name: "Copied" })).toBeInTheDocument();
      await act(() => vi.advanceTimersByTimeAsync(1999));
      expect(screen.getByRole("button", { name: "Copied" })).toBeInTheDocument();
      await act(() => vi.advanceTimersByTimeAsync(1));
      writeText.mockRejectedValue(new Error("denied"));
      fireEvent.click(screen.getByRole("button", { name: "Copy summary" }));
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(within(screen.getByLabelText("Share")).getByRole("alert")).toHaveTextContent(
        "Could not copy to clipboard",
      );
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["scales to the largest day, at least 5 px", [0, 50, 100], [5, 39, 78]],
    ["keeps an empty fortnight at 5 px", [0, 0], [5, 5]],
  ])("pulse %s", (_name, freed, heights) => {
    const bars = pulseBars(freed.map((freed_bytes, n) => ({ date: day(n), freed_bytes })));
    expect(bars.map((bar) => bar.height)).toEqual(heights);
    expect(bars.map((bar) => bar.opacity)).toEqual(freed.map((value) => (value > 0 ? 1 : 0.24)));
  });
});

describe("Privacy and safety", () => {
  it("opens from the sidebar and closes with Escape", async () => {
    await page();
    await click("Privacy and safety How cleanup works");
    const dialog = screen.getByRole("dialog", { name: "Privacy and safety" });
    expect(dialog).toHaveTextContent("Your files stay on this Mac");
    expect(dialog).toHaveTextContent("Never permanently deletes in the standard flow");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Privacy and safety" })).toBeNull();
  });
});

describe("Send feedback", () => {
  it.each([
    ["a@b.co", "It crashed", null],
    ["  a@b.co  ", "1234567", "Write a short message so we know what to look at."],
    ["a@b", "long enough message", "Enter the email address where we should reply."],
    ["a b@c.de", "long enough message", "Enter the email address where we should reply."],
    ["@c.de", "long enough message", "Enter the email address where we should reply."],
  ])("email %j with message %j: %s", (email, message, problem) => {
    expect(feedbackProblem(email.trim(), message.trim())).toBe(problem);
  });

  it.each([
    ["rate_limited", "You've sent several messages recently. Try again tomorrow, or email help@example.test."],
    ["HTTP 422 Unprocessable Entity: invalid_body", "Check the email address and write at least a short message."],
    ["error sending request", "The message could not be sent. Try again, or email help@example.test."],
  ])("maps the failure %j", (failure, shown) => {
    expect(feedbackFailureText(failure, "help@example.test")).toBe(shown);
  });

  it("refuses a 7-character message after trimming without sending", async () => {
    await page();
    act(() => bridge.emit("menu:feedback", "feedback"));
    const dialog = screen.getByRole("dialog", { name: "Send feedback" });
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Email" }), { target: { value: "me@home.test" } });
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Message" }), { target: { value: "  1234567  " } });
    await click("Send feedback", dialog);
    expect(within(dialog).getByRole("alert")).toHaveTextContent("Write a short message so we know what to look at.");
    expect(within(dialog).getByRole("textbox", { name: "Email" })).toHaveAttribute("aria-invalid", "true");
    expect(bridge.callsOf("submit_feedback")).toHaveLength(0);
  });

  it.each([
    [true, "Message sent. We'll reply to me@home.test if we need anything else."],
    [false, "Message saved. Email delivery is unavailable right now, so a reply may take longer."],
  ])("sends trimmed fields and confirms (emailed %s); the email stays for next time", async (emailed, shown) => {
    await page((b) => b.on("submit_feedback", () => ({ id: "fb-1", emailed })));
    act(() => bridge.emit("menu:feedback", "feedback"));
    const dialog = screen.getByRole("dialog", { name: "Send feedback" });
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Email" }), { target: { value: " me@home.test " } });
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Message" }), {
      target: { value: " The scan stopped. " },
    });
    await click("Send feedback", dialog);
    expect(bridge.callsOf("submit_feedback")).toEqual([
      { kind: "feedback", email: "me@home.test", message: "The scan stopped." },
    ]);
    expect(within(dialog).getByRole("status")).toHaveTextContent(shown);
    await click("Done", dialog);
    act(() => bridge.emit("menu:feedback", "feedback"));
    const again = screen.getByRole("dialog", { name: "Send feedback" });
    expect(within(again).getByRole("textbox", { name: "Email" })).toHaveValue("me@home.test");
    expect(within(again).getByRole("textbox", { name: "Message" })).toHaveValue("");
  });

  it("shows the mapped text, never the raw failure", async () => {
    await page((b) =>
      b.on("submit_feedback", () => {
        throw "rate_limited";
      }),
    );
    act(() => bridge.emit("menu:feedback", "feedback"));
    const dialog = screen.getByRole("dialog", { name: "Send feedback" });
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Email" }), { target: { value: "me@home.test" } });
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Message" }), { target: { value: "Please look" } });
    await click("Send feedback", dialog);
    expect(within(dialog).getByRole("alert")).toHaveTextContent(
      /^You've sent several messages recently\. Try again tomorrow, or email .+@.+\.$/,
    );
  });
});

describe("Updates", () => {
  const found = {
    rid: 4,
    version: "0.3.0",
    current_version: "0.2.4",
    notes: "Faster scans.\nFewer clicks.",
    date: null,
  };

  it.each([
    ["an update", () => found, "Update available", "Version 0.3.0 is ready.Current version 0.2.4 → 0.3.0"],
    ["nothing", () => null, "You're up to date", "You're on the latest version of Brackenwolde.Current version 0.2.4"],
  ])("a check finding %s", async (_name, answer, title, line) => {
    await page((b) => b.on("plugin:updater|check", answer));
    act(() => bridge.emit("menu:check_updates", null));
    await settle();
    expect(screen.getByRole("dialog", { name: title })).toHaveTextContent(line);
  });

  it("a failed check is shown as a failure, with only Close", async () => {
    await page((b) =>
      b.on("plugin:updater|check", () => {
        throw "the update service could not be reached: Couldn't connect to server";
      }),
    );
    act(() => bridge.emit("menu:check_updates", null));
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Could not check for updates" });
    expect(dialog).toHaveTextContent(/^Could not check for updatesCurrent version 0\.2\.4Close/);
    expect(dialog).toHaveTextContent("Could not reach the update service. Try again when you are online.");
    expect(within(dialog).getByRole("alert")).toHaveTextContent("Couldn't connect to server");
    expect(dialog).not.toHaveTextContent(/Update available|is ready/);
    expect(
      within(dialog)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Close"]);
  });

  it("Escape closes the Update dialog, and while it unpacks cancels it as Cancel does", async () => {
    await page((b) => b.on("plugin:updater|check", () => found));
    let fail: (reason: unknown) => void = () => {};
    bridge
      .on("plugin:updater|download_and_install", () => new Promise((_resolve, reject) => (fail = reject)))
      .on("plugin:updater|cancel", () => null);
    fireEvent.click(screen.getByRole("button", { name: "Update and restart" }));
    await settle();
    const channel = bridge.callsOf("plugin:updater|download_and_install")[0]?.on_event as string;
    act(() => bridge.emit(channel, { event: "Finished" }));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByRole("dialog", { name: "Update available" })).toBeInTheDocument();
    expect(bridge.callsOf("plugin:updater|cancel")).toHaveLength(1);
    await act(async () => fail("the update was cancelled"));
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: "Update and restart" })).toBeEnabled();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Update available" })).toBeNull();
  });

  it("the quiet check at boot shows only a found update", async () => {
    await page((b) => b.on("plugin:updater|check", () => null));
    expect(screen.queryByRole("dialog", { name: "You're up to date" })).toBeNull();
    await page((b) => b.on("plugin:updater|check", () => found));
    expect(screen.getByRole("dialog", { name: "Update available" })).toHaveTextContent("Faster scans.");
  });

  it("Update and restart with nothing found says no download was found", async () => {
    await page((b) => b.on("plugin:updater|check", () => found));
    bridge.on("plugin:updater|check", () => null);
    await click("Update and restart");
    expect(screen.getByRole("alert")).toHaveTextContent("No downloadable update was found for this Mac yet.");
    expect(controller.state.update.busy).toBe(false);
    expect(controller.state.update.progress).toBeNull();
  });

  it("downloads with progress, installs, and restarts", async () => {
    await page((b) => b.on("plugin:updater|check", () => found));
    let finish: (value: unknown) => void = () => {};
    bridge
      .on("plugin:updater|download_and_install", () => new Promise((resolve) => (finish = resolve)))
      .on("plugin:process|restart", () => null);
    fireEvent.click(screen.getByRole("button", { name: "Update and restart" }));
    await settle();
    const channel = bridge.callsOf("plugin:updater|download_and_install")[0]?.on_event as string;
    expect(bridge.callsOf("plugin:updater|download_and_install")[0]?.rid).toBe(4);
    act(() => bridge.emit(channel, { event: "Started", data: { content_length: 2_000_000 } }));
    act(() => bridge.emit(channel, { event: "Progress", data: { chunk_length: 500_000 } }));
    expect(screen.getByText("Downloading… 500.0 KB of 2.0 MB")).toBeInTheDocument();
    expect(screen.getByRole("progressbar", { name: "Update download" })).toHaveAttribute("aria-valuenow", "25");
    expect(screen.getByRole("button", { name: "Updating…" })).toBeDisabled();
    await act(async () => finish(null));
    await settle();
    expect(bridge.callsOf("plugin:process|restart")).toHaveLength(1);
    expect(bridge.listenerCount(channel)).toBe(0);
  });

  it("reports an install failure as Update failed", async () => {
    await page((b) => b.on("plugin:updater|check", () => found));
    bridge.on("plugin:updater|download_and_install", () => {
      throw "the update was refused: the signature does not match the package";
    });
    await click("Update and restart");
    expect(screen.getByRole("alert")).toHaveTextContent(
      "Update failed: the update was refused: the signature does not match the package",
    );
  });
});
