import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { PageController } from "../state/controller";
import type { FakeBridge } from "../test/fakeBridge";
import { bootedBridge, renderPage, settle } from "../test/page";
import { shownError, shownNotes } from "./updates";

let bridge: FakeBridge;
let controller: PageController;

const found = { rid: 4, version: "0.3.0", current_version: "0.2.4", notes: "Faster scans.", date: null };

async function page(setup: (bridge: FakeBridge) => void = () => {}) {
  bridge = bootedBridge();
  setup(bridge);
  controller = await renderPage(bridge);
}

async function failedCheck(text: string): Promise<HTMLElement> {
  await page((b) =>
    b.on("plugin:updater|check", () => {
      throw text;
    }),
  );
  act(() => bridge.emit("menu:check_updates", null));
  await settle();
  return screen.getByRole("dialog", { name: "Could not check for updates" });
}

/** Starts "Update and restart" with a download that runs until the test ends it. */
async function startDownload(): Promise<{ channel: string; fail: (reason: unknown) => void }> {
  await page((b) => b.on("plugin:updater|check", () => found));
  let fail: (reason: unknown) => void = () => {};
  bridge
    .on("plugin:updater|download_and_install", () => new Promise((_resolve, reject) => (fail = reject)))
    .on("plugin:updater|cancel", () => {
      fail("the download was cancelled");
      return null;
    });
  fireEvent.click(screen.getByRole("button", { name: "Update and restart" }));
  await settle();
  const channel = bridge.callsOf("plugin:updater|download_and_install")[0]?.on_event as string;
  act(() => bridge.emit(channel, { event: "Started", data: { content_length: 2_000_000 } }));
  act(() => bridge.emit(channel, { event: "Progress", data: { chunk_length: 500_000 } }));
  return { channel, fail };
}

describe("A failed update check", () => {
  const offline = "Could not reach the update service. Try again when you are online.";
  const unusable = "The update service sent an answer Brackenwolde cannot use.";
  it.each([
    ["no connection", "the update service could not be reached: Couldn't connect to server", offline],
    ["no such name", "the update service could not be reached: Could not resolve host: updates.example", offline],
    [
      "no answer in time",
      "the update service could not be reached: Connection timed out after 30001 milliseconds",
      offline,
    ],
    ["status 500", "the update service sent an answer that cannot be used: status 500 Internal Server Error", unusable],
    [
      "malformed JSON",
      "the update service sent an answer that cannot be used: the reply is not a JSON object",
      unusable,
    ],
    [
      "a version that is none",
      'the update service sent an answer that cannot be used: the version "soon" is not a version',
      unusable,
    ],
    ["headers too large", "the update service sent headers too large to read", unusable],
  ])("says what failed: %s", async (_case, text, notes) => {
    const dialog = await failedCheck(text);
    expect(dialog).toHaveTextContent(notes);
    expect(dialog).not.toHaveTextContent(notes === offline ? unusable : offline);
    expect(within(dialog).getByRole("alert")).toHaveTextContent(text);
  });

  it("a failure of the program's own shows only its error", async () => {
    const dialog = await failedCheck("could not load libcurl");
    expect(dialog).not.toHaveTextContent(offline);
    expect(dialog).not.toHaveTextContent(unusable);
    expect(within(dialog).getByRole("alert")).toHaveTextContent("could not load libcurl");
  });

  it("shows at most the first lines of a long error", async () => {
    const lines = Array.from(
      { length: 841 },
      (_, i) => `/usr/bin/tar: Brackenwolde.app/${"d/".repeat(40)}${i}: Cannot mkdir`,
    );
    await page((b) => b.on("plugin:updater|check", () => found));
    bridge.on("plugin:updater|download_and_install", () => {
      throw `the update package could not be unpacked: ${lines.join("\n")}`;
    });
    fireEvent.click(screen.getByRole("button", { name: "Update and restart" }));
    await settle();
    const alert = screen.getByRole("alert").textContent ?? "";
    expect(alert.startsWith("Update failed: the update package could not be unpacked: /usr/bin/tar: ")).toBe(true);
    expect(alert.endsWith("…")).toBe(true);
    expect(alert.length).toBeLessThanOrEqual(320);
  });
});

describe("shownError", () => {
  it.each([
    ["a short text", "the download failed: Timeout was reached", "the download failed: Timeout was reached"],
    ["a trailing newline", "one line\n", "one line"],
    ["four lines", "1\n2\n3\n4", "1\n2\n3…"],
    ["a long line", "x".repeat(400), `${"x".repeat(300)}…`],
    ["a character outside the basic plane at the cut", `${"x".repeat(299)}😀😀`, `${"x".repeat(299)}😀…`],
  ])("%s", (_case, text, shown) => {
    expect(shownError(text)).toBe(shown);
  });
});

describe("Cancelling an update's download", () => {
  it("Cancel stops the download and offers the update again", async () => {
    await startDownload();
    const dialog = screen.getByRole("dialog", { name: "Update available" });
    expect(dialog).toHaveTextContent("Downloading… 500.0 KB of 2.0 MB");
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await settle();
    expect(bridge.callsOf("plugin:updater|cancel")).toEqual([{ rid: 4 }]);
    expect(within(dialog).queryByRole("alert")).toBeNull();
    expect(within(dialog).queryByRole("progressbar")).toBeNull();
    expect(within(dialog).queryByRole("button", { name: "Cancel" })).toBeNull();
    expect(within(dialog).getByRole("button", { name: "Update and restart" })).toBeEnabled();
    expect(controller.state.update.busy).toBe(false);
    expect(bridge.callsOf("plugin:process|restart")).toHaveLength(0);
  });

  it("Escape does the same while it downloads", async () => {
    await startDownload();
    fireEvent.keyDown(window, { key: "Escape" });
    await settle();
    expect(bridge.callsOf("plugin:updater|cancel")).toEqual([{ rid: 4 }]);
    expect(screen.getByRole("dialog", { name: "Update available" })).toBeInTheDocument();
    expect(controller.state.update.progress).toBeNull();
  });

  it("a Cancel before the update is known stops it before any download", async () => {
    await page((b) => b.on("plugin:updater|check", () => found));
    let answer: (value: unknown) => void = () => {};
    bridge.on("plugin:updater|check", () => new Promise((resolve) => (answer = resolve)));
    const dialog = screen.getByRole("dialog", { name: "Update available" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Update and restart" }));
    await settle();
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await act(async () => answer(found));
    await settle();
    expect(bridge.callsOf("plugin:updater|download_and_install")).toHaveLength(0);
    expect(controller.state.update.busy).toBe(false);
  });

  it("Cancel stays while the package is checked and unpacked, until the new version is in place", async () => {
    let finish: (value: unknown) => void = () => {};
    await page((b) => b.on("plugin:updater|check", () => found));
    bridge.on("plugin:updater|download_and_install", () => new Promise((resolve) => (finish = resolve)));
    bridge.on("plugin:process|restart", () => new Promise(() => {}));
    const dialog = screen.getByRole("dialog", { name: "Update available" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Update and restart" }));
    await settle();
    const channel = bridge.callsOf("plugin:updater|download_and_install")[0]?.on_event as string;
    act(() => bridge.emit(channel, { event: "Started", data: { content_length: 10 } }));
    act(() => bridge.emit(channel, { event: "Finished" }));
    expect(within(dialog).getByRole("button", { name: "Cancel" })).toBeEnabled();
    await act(async () => finish(null));
    await settle();
    expect(bridge.callsOf("plugin:process|restart")).toHaveLength(1);
    expect(within(dialog).queryByRole("button", { name: "Cancel" })).toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(bridge.callsOf("plugin:updater|cancel")).toHaveLength(0);
    expect(dialog).toBeInTheDocument();
  });
});

describe("Focus in the Update dialog", () => {
  it("takes focus when it opens and keeps Tab inside", async () => {
    await page((b) => b.on("plugin:updater|check", () => found));
    const dialog = screen.getByRole("dialog", { name: "Update available" });
    expect(dialog.contains(document.activeElement)).toBe(true);
    expect(document.activeElement).toHaveTextContent("Close");
    const update = within(dialog).getByRole("button", { name: "Update and restart" });
    update.focus();
    fireEvent.keyDown(update, { key: "Tab" });
    expect(document.activeElement).toHaveTextContent("Close");
    fireEvent.keyDown(document.activeElement as HTMLElement, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(update);
  });

  it("keeps focus inside as the download starts and ends", async () => {
    await startDownload();
    const dialog = screen.getByRole("dialog", { name: "Update available" });
    expect(document.activeElement).toBe(within(dialog).getByRole("button", { name: "Cancel" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await settle();
    expect(dialog.contains(document.activeElement)).toBe(true);
    expect(document.activeElement).not.toBeDisabled();
  });
});

describe("One update at a time", () => {
  it("Check for Updates… during a download shows the running update and starts nothing", async () => {
    const { channel } = await startDownload();
    act(() => bridge.emit("menu:check_updates", null));
    await settle();
    act(() => bridge.emit(channel, { event: "Progress", data: { chunk_length: 500_000 } }));
    const dialog = screen.getByRole("dialog", { name: "Update available" });
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(2); // the boot's and Update's
    expect(bridge.callsOf("plugin:updater|download_and_install")).toHaveLength(1);
    expect(dialog).toHaveTextContent("Downloading… 1.0 MB of 2.0 MB");
    expect(within(dialog).getByRole("button", { name: "Cancel" })).toBeEnabled();
    expect(within(dialog).getByRole("button", { name: "Later" })).toBeDisabled();
    expect(within(dialog).getByRole("button", { name: "Updating…" })).toBeDisabled();
    fireEvent.click(within(dialog).getByRole("button", { name: "Later" }));
    expect(screen.getByRole("dialog", { name: "Update available" })).toBeInTheDocument();
  });
});

describe("Release notes", () => {
  it.each([
    ["short notes as they are", "Faster scans.\nA calmer Trash.", "Faster scans.\nA calmer Trash."],
    ["a long line cut", "x".repeat(1000), `${"x".repeat(400)}…`],
    [
      "many lines cut",
      Array.from({ length: 100 }, (_, i) => `${i}`).join("\n"),
      `${Array.from({ length: 60 }, (_, i) => `${i}`).join("\n")}\n…`,
    ],
  ])("%s", (_case, notes, shown) => {
    expect(shownNotes(notes)).toBe(shown);
  });

  it("huge notes scroll inside the dialog and leave its buttons in reach", async () => {
    const notes = Array.from({ length: 18_000 }, (_, i) => `line ${i}`).join("\n") + "\n" + "y".repeat(200_000);
    await page((b) => b.on("plugin:updater|check", () => ({ ...found, notes })));
    const dialog = screen.getByRole("dialog", { name: "Update available" });
    expect(dialog.textContent?.length).toBeLessThan(2_000);
    expect(within(dialog).getByRole("button", { name: "Update and restart" })).toBeEnabled();
  });
});

describe("A refused update", () => {
  it.each([
    ["another key", "the update was refused: the signature was made with another key"],
    ["a clean running", "the update cannot be installed while a clean is running; try again when it has finished"],
    [
      "a version that could not start",
      "the program could not be started again: Permission denied; the previous version was put back",
    ],
  ])("is not offered as ready but to close or try again: %s", async (_case, text) => {
    await page((b) => b.on("plugin:updater|check", () => found));
    bridge.on("plugin:updater|download_and_install", () => {
      throw text;
    });
    fireEvent.click(screen.getByRole("button", { name: "Update and restart" }));
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Update not installed" });
    expect(within(dialog).getByRole("alert")).toHaveTextContent(`Update failed: ${text}`);
    expect(dialog).toHaveTextContent("Version 0.3.0 was not installed.");
    expect(dialog).not.toHaveTextContent("is ready");
    expect(within(dialog).queryByRole("button", { name: "Update and restart" })).toBeNull();
    expect(
      within(dialog)
        .getAllByRole("button")
        .map((b) => [b.textContent, (b as HTMLButtonElement).disabled]),
    ).toEqual([
      ["Close", false],
      ["Try again", false],
    ]);

    fireEvent.click(within(dialog).getByRole("button", { name: "Try again" }));
    await settle();
    expect(bridge.callsOf("plugin:updater|download_and_install")).toHaveLength(2);
    fireEvent.click(
      within(screen.getByRole("dialog", { name: "Update not installed" })).getByRole("button", { name: "Close" }),
    );
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
