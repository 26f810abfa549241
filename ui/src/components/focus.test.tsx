import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { CatalogItem, CleanResult } from "../native/types";
import type { PageController } from "../state/controller";
import { contractDocument } from "../test/contract";
import type { FakeBridge } from "../test/fakeBridge";
import { items, pager, previewer, summary } from "../test/fixtures";
import { bootedBridge, renderPage, settle } from "../test/page";

let bridge: FakeBridge;
let controller: PageController;
let fixup: MutationObserver;

// A control that disables while it has focus loses it to the body, as the web view does; jsdom
// keeps it where it was.
beforeEach(() => {
  fixup = new MutationObserver(() => {
    const active = document.activeElement as HTMLButtonElement | null;
    if (active && active !== document.body && active.disabled) active.blur();
  });
  fixup.observe(document.body, { subtree: true, attributes: true, attributeFilter: ["disabled"] });
});
afterEach(() => fixup.disconnect());

const npm = items("pkg_npm", 2);
const cleanResult = (fields: Partial<CleanResult> = {}): CleanResult => ({
  ...contractDocument<CleanResult>("events/clean.done"),
  ...fields,
});

async function page(catalog: CatalogItem[] = npm, settings: Record<string, unknown> = {}) {
  bridge = bootedBridge(settings)
    .on("list_category_items", pager({ pkg_npm: catalog }))
    // A preview takes a moment, as over the bridge: the opener stays disabled meanwhile.
    .on("preview_clean", (args) => new Promise((resolve) => setTimeout(() => resolve(previewer(catalog)(args)), 5)))
    .on("run_clean", () => ({ job_id: "clean-1" }))
    .on("cancel_job", () => ({ ok: true }))
    .on("empty_trash", () => cleanResult({ freed_bytes: 4096 }))
    .on("get_native_file_icon", () => "data:image/png;base64,AA==");
  controller = await renderPage(bridge);
  act(() => {
    bridge.emit("scan:category", summary("pkg_npm", { display_name: "npm Cache", file_count: 2, bytes: 300 }));
    bridge.emit("scan:category", summary("trash", { bytes: 4096, file_count: 3, measure_only: true }));
    bridge.emit("scan:done", {
      duration_ms: 0,
      totals_by_tier: { safe: 300, rebuildable: 0, optional: 0, dangerous: 0 },
    });
  });
  await settle();
}

/** Focuses a button and presses it, as a keyboard user does. */
async function press(element: HTMLElement) {
  element.focus();
  fireEvent.click(element);
  await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
}

const escape = async () => {
  fireEvent.keyDown(window, { key: "Escape" });
  await settle();
};
const reviewDialog = () => screen.getByRole("dialog", { name: "Clean selected items" });
const developerReview = () =>
  within(screen.getByRole("region", { name: "Selected developer items" })).getByRole("button", {
    name: "Review cleanup",
  });
const heading = (name: string) => screen.getByRole("heading", { level: 1, name });

describe("focus after a dialog", () => {
  beforeEach(async () => {
    await page();
    act(() => controller.navigation.navigate("developer"));
  });

  it.each([
    ["Escape", escape],
    ["Cancel", () => press(within(reviewDialog()).getByRole("button", { name: "Cancel" }))],
  ])("goes back to the Developer view's opener after %s, which disabled itself while preparing", async (_, close) => {
    const opener = developerReview();
    await press(opener);
    await screen.findByRole("dialog", { name: "Clean selected items" });
    expect(reviewDialog()).toContainElement(document.activeElement as HTMLElement);
    await close();
    expect(screen.queryByRole("dialog", { name: "Clean selected items" })).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("stays in the review while its buttons disable, then goes to the view's heading when the clean ends", async () => {
    await press(developerReview());
    await screen.findByRole("dialog", { name: "Clean selected items" });
    await press(within(reviewDialog()).getByRole("button", { name: "Move to Trash" }));
    await waitFor(() => expect(controller.state.cleaning).toBe(true));
    expect(reviewDialog()).toContainElement(document.activeElement as HTMLElement);
    // The frame's Cancel sits under the scrim: the review's own Cancel stops the clean.
    fireEvent.click(within(reviewDialog()).getByRole("button", { name: "Cancel" }));
    await settle();
    expect(bridge.callsOf("cancel_job")).toEqual([{ jobId: "clean-1" }]);

    act(() => bridge.emit("clean:done", cleanResult()));
    await settle();
    // A new scan runs, so the opener is disabled: the heading takes focus, never the body.
    expect(developerReview()).toBeDisabled();
    expect(document.activeElement).toBe(heading("Developer"));
  });

  it("goes to the view's heading after Empty Trash, whose button the new scan disables", async () => {
    act(() => controller.navigation.navigate("home"));
    await press(screen.getByRole("button", { name: /^Empty Trash/ }));
    const dialog = screen.getByRole("alertdialog", { name: "Empty Trash?" });
    await press(within(dialog).getByRole("button", { name: "Empty Trash" }));
    expect(screen.queryByRole("alertdialog", { name: "Empty Trash?" })).toBeNull();
    expect(document.activeElement?.tagName).toBe("H1");
    expect(document.activeElement).not.toBe(document.body);
  });

  it("goes to the view's heading after Save and rescan disables its button", async () => {
    act(() => controller.navigation.navigate("settings"));
    await settle();
    const save = screen.getByRole("button", { name: "Save and rescan" });
    await press(save);
    expect(document.activeElement).toBe(heading("Settings"));
  });
});

describe("focus after the final confirmation", () => {
  it.each([
    ["Delete permanently", "Cancel", "Confirm permanent delete", { skip_delete_phrase: true }, 2],
    ["Delete permanently", "Escape", "Confirm permanent delete", { skip_delete_phrase: true }, 2],
    ["Move to Trash", "Cancel", "Confirm move to Trash", { confirm_large_bytes: 100 }, 1],
    ["Move to Trash", "Escape", "Confirm move to Trash", { confirm_large_bytes: 100 }, 1],
  ])(
    "goes back to %s in the review after the confirmation's %s",
    async (opener, closer, confirmation, settings, presses) => {
      await page(npm, settings);
      await act(() => controller.review.open());
      for (let n = 0; n < presses; n += 1) await press(within(reviewDialog()).getByRole("button", { name: opener }));
      const confirm = screen.getByRole("alertdialog", { name: confirmation });
      expect(confirm).toContainElement(document.activeElement as HTMLElement);
      if (closer === "Escape") await escape();
      else await press(within(confirm).getByRole("button", { name: "Cancel" }));
      expect(screen.queryByRole("alertdialog")).toBeNull();
      expect(document.activeElement).toBe(within(reviewDialog()).getByRole("button", { name: opener }));
    },
  );
});

describe("modal dialogs that used to let focus out", () => {
  beforeEach(() => page());

  it.each([
    ["Before your first scan", "Choose scan permissions", () => controller.dialogs.open({ kind: "first-scan" })],
    ["Send feedback", "Send feedback", () => controller.feedback.open("feedback")],
  ])("%s takes focus and keeps Tab inside", async (_, label, open) => {
    act(open);
    await settle();
    const dialog = screen.getByRole("dialog", { name: label });
    expect(dialog).toContainElement(document.activeElement as HTMLElement);
    const controls = [...dialog.querySelectorAll<HTMLElement>("button:not([disabled]), input, textarea")];
    controls[controls.length - 1]?.focus();
    fireEvent.keyDown(document.activeElement as HTMLElement, { key: "Tab" });
    expect(document.activeElement).toBe(controls[0]);
    fireEvent.keyDown(document.activeElement as HTMLElement, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(controls[controls.length - 1]);
  });
});
