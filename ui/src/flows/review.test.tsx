import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { CatalogItem } from "../native/types";
import type { PageController } from "../state/controller";
import type { FakeBridge } from "../test/fakeBridge";
import { item, items, pager, previewer, summary } from "../test/fixtures";
import { bootedBridge, renderPage, settle } from "../test/page";

let bridge: FakeBridge;
let controller: PageController;

const caches = items("user_caches", 3);
const logs = items("user_logs", 2);
const all = [...caches, ...logs];

/** A booted page whose last scan found these items, each category ticked. */
async function page(settings: Record<string, unknown> = {}, catalog: CatalogItem[] = all) {
  const lists: Record<string, CatalogItem[]> = {};
  for (const entry of catalog) (lists[entry.category_id] ??= []).push(entry);
  bridge = bootedBridge(settings)
    .on("list_category_items", pager(lists))
    .on("preview_clean", previewer(catalog))
    .on("run_clean", () => ({ job_id: "clean-1" }));
  controller = await renderPage(bridge);
  act(() => {
    for (const [id, list] of Object.entries(lists)) {
      const bytes = list.reduce((sum, entry) => sum + entry.bytes, 0);
      bridge.emit("scan:category", summary(id, { file_count: list.length, bytes }));
    }
    bridge.emit("scan:done", {
      duration_ms: 0,
      totals_by_tier: { safe: 900, rebuildable: 0, optional: 0, dangerous: 0 },
    });
  });
  await settle();
}

const reviewDialog = () => screen.getByRole("dialog", { name: /Clean selected items|Review selected/ });
const inReview = (name: string) => within(reviewDialog()).getByRole("button", { name });
const topBar = () => within(document.querySelector(".bw-topbar") as HTMLElement);

const button = (name: string) => screen.getByRole("button", { name });
const click = async (name: string) => {
  fireEvent.click(button(name));
  await settle();
};

describe("opening the review", () => {
  beforeEach(() => page());

  it("previews the collected ids and shows one breakdown row per category", async () => {
    await act(() => controller.review.open());
    expect(bridge.callsOf("preview_clean")).toEqual([{ itemIds: all.map((entry) => entry.id) }]);
    const dialog = screen.getByRole("dialog", { name: "Clean selected items" });
    expect(within(dialog).getByRole("heading", { name: "Review selected cleanup" })).toBeInTheDocument();
    expect(dialog).toHaveTextContent("5 items, 900 B selected. Nothing has moved yet.");
    const rows = within(within(dialog).getByRole("list", { name: "Selected categories" })).getAllByRole("listitem");
    expect(rows.map((row) => row.textContent)).toEqual([
      expect.stringContaining("user caches3 items600 B"),
      expect.stringContaining("user logs2 items300 B"),
    ]);
    expect(controller.review.statusOf("user_caches-0")).toBe("queued");
  });

  it("limits the ids to a category set", async () => {
    await act(() => controller.review.open({ categoryIds: ["user_logs"] }));
    expect(bridge.callsOf("preview_clean")).toEqual([{ itemIds: ["user_logs-0", "user_logs-1"] }]);
  });

  it.each([
    ["the current selection", {}, "Select at least one category with reclaimable items."],
    ["a category set", { categoryIds: ["nothing_here"] }, "Select at least one developer item to review."],
    ["explicit items", { items: [] }, "Select at least one item to review."],
  ])("with nothing in %s says so and opens nothing", async (_name, source, message) => {
    await act(() => controller.selection.setCategories(["user_caches", "user_logs"], false));
    await act(() => controller.review.open(source));
    expect(screen.getByRole("alert")).toHaveTextContent(message);
    expect(bridge.callsOf("preview_clean")).toHaveLength(0);
    expect(controller.state.preparingPreview).toBe(false);
    expect(screen.queryByRole("dialog", { name: "Clean selected items" })).toBeNull();
  });

  it("shows the preview's failure and opens no review", async () => {
    bridge.on("preview_clean", () => {
      throw "This selection overlaps an excluded folder. Scan again before cleaning.";
    });
    await act(() => controller.review.open());
    expect(screen.getByRole("alert")).toHaveTextContent("This selection overlaps an excluded folder.");
    expect(controller.state.review.open).toBe(false);
    expect(controller.state.preparingPreview).toBe(false);
  });

  it("reviews the drill-down's ticked items whatever its filter, and closes it", async () => {
    await act(() => controller.drill.open("user_caches"));
    act(() => controller.selection.toggleItem(caches[1] as CatalogItem));
    act(() => controller.drill.setFilter("entry0"));
    await click("Review selected");
    expect(bridge.callsOf("preview_clean")).toEqual([{ itemIds: ["user_caches-0", "user_caches-2"] }]);
    expect(controller.state.drill.categoryId).toBeNull();
    expect(screen.getByRole("dialog", { name: "Clean selected items" })).toBeInTheDocument();
  });
});

describe("the match test for explicit items", () => {
  const large = [
    item("large_files", 0, { bytes: 4_000_000, file_count: 1 }),
    item("large_files", 1, { bytes: 6_000_000, file_count: 1 }),
  ];

  it.each([
    ["unchanged", {}, true],
    ["one more file", { files: 1 }, false],
    ["one byte more", { bytes: 1 }, false],
  ])("%s since the scan: review opens %s", async (_name, change, opens) => {
    await page({}, large);
    bridge.on("preview_clean", previewer(large, change));
    await act(() => controller.review.open({ items: large }));
    expect(controller.state.review.open).toBe(opens);
    if (opens) {
      const dialog = screen.getByRole("dialog", { name: "Review selected files" });
      expect(dialog).toHaveTextContent("2 files, 10.0 MB selected. Nothing has moved yet.");
      expect(dialog).toHaveTextContent(
        "Large files may contain personal or project data. Check each path before continuing.",
      );
      expect(within(dialog).getByRole("list", { name: "Selected files" })).toHaveTextContent("entry1");
    } else {
      expect(screen.getByRole("alert")).toHaveTextContent(
        "The selected files changed since the last scan. Scan again before cleaning.",
      );
    }
  });

  it("shows applications one block each with their matched locations", async () => {
    const app = item("app_leftovers", 0, {
      display_name: "Sketchbook (+ Leftovers)",
      file_count: 1,
      bytes: 2_000_000,
      action_key: "app_leftovers:/home/u/Library/Caches/sketch\n/home/u/Library/Logs/sketch",
    });
    await page({}, [app]);
    await act(() => controller.review.open({ items: [app] }));
    const dialog = screen.getByRole("dialog", { name: "Review selected applications" });
    expect(dialog).toHaveTextContent("1 application · 1 file, 2.0 MB selected. Nothing has moved yet.");
    expect(dialog).toHaveTextContent("Sketchbook2.0 MB1 file in these matched locations:");
    expect(dialog).toHaveTextContent("/home/u/Library/Caches/sketch/home/u/Library/Logs/sketch");
    expect(dialog).toHaveTextContent(
      "Only the matched support locations listed above will be cleaned. Installed applications stay untouched.",
    );
  });
});

describe("the breakdown's file lists", () => {
  beforeEach(() => page());

  it("loads a row's reviewed items, closes it on a second press, and reopens it from the cache", async () => {
    act(() => controller.selection.toggleItem(caches[0] as CatalogItem));
    await act(() => controller.review.open({ categoryIds: ["user_caches"] }));
    await click("Review files in user caches");
    const list = screen.getByRole("list", { name: "Files in user caches" });
    expect(
      within(list)
        .getAllByRole("listitem")
        .map((row) => row.textContent),
    ).toEqual([expect.stringContaining("entry1"), expect.stringContaining("entry2")]);
    await click("Hide files in user caches");
    expect(screen.queryByRole("list", { name: "Files in user caches" })).toBeNull();
    const loads = bridge.callsOf("list_category_items").length;
    await click("Review files in user caches");
    expect(screen.getByRole("list", { name: "Files in user caches" })).toBeInTheDocument();
    expect(bridge.callsOf("list_category_items")).toHaveLength(loads);
  });

  it("shows a failed load with Retry, which loads again", async () => {
    await act(() => controller.review.open());
    act(() => controller.host.patch((state) => ({ itemsByCategory: { ...state.itemsByCategory, user_logs: [] } })));
    bridge.on("list_category_items", () => {
      throw "Command list_category_items failed";
    });
    await click("Review files in user logs");
    expect(screen.getByText(/Could not load this file list\. Command list_category_items failed/)).toBeInTheDocument();
    bridge.on("list_category_items", pager({ user_logs: logs }));
    await click("Retry");
    expect(within(screen.getByRole("list", { name: "Files in user logs" })).getAllByRole("listitem")).toHaveLength(2);
  });

  it("says when none of the category's items is among the reviewed ids", async () => {
    await act(() => controller.review.open());
    act(() =>
      controller.host.patch((state) => ({
        itemsByCategory: { ...state.itemsByCategory, user_logs: items("user_logs", 5).slice(2) },
      })),
    );
    await click("Review files in user logs");
    expect(
      screen.getByText("No matching files are available in the current scan. Cancel and scan again before cleaning."),
    ).toBeInTheDocument();
  });

  it("drops a load that finishes after a newer preview", async () => {
    await act(() => controller.review.open());
    let answer: (value: unknown) => void = () => {};
    act(() => controller.host.patch((state) => ({ itemsByCategory: { ...state.itemsByCategory, user_logs: [] } })));
    bridge.on("list_category_items", () => new Promise((resolve) => (answer = resolve)));
    fireEvent.click(button("Review files in user logs"));
    bridge.on("list_category_items", pager({ user_caches: caches, user_logs: logs }));
    expect(screen.getByText("Loading selected files…")).toBeInTheDocument();
    await act(() => controller.review.open());
    await act(async () => answer({ items: logs, total: 2 }));
    await settle();
    expect(controller.state.review.cachedItems).toEqual({});
    expect(controller.state.review.expandedCategory).toBeNull();
  });

  it("lists the preview's warnings in order", async () => {
    cleanup();
    const hinted = [
      item("user_caches", 0, { rebuild_hint: "Rebuilt on next launch." }),
      item("user_logs", 0, { rebuild_hint: "Logs start again." }),
    ];
    await page({}, hinted);
    await act(() => controller.review.open());
    expect(screen.getByLabelText("Warnings").textContent).toBe("Rebuilt on next launch.Logs start again.");
  });
});

describe("a selection of one item", () => {
  it("reads 1 item in the review line, its breakdown row and the final confirmation", async () => {
    await page({ confirm_large_bytes: 1 }, [item("user_caches", 0)]);
    await act(() => controller.review.open());
    const dialog = reviewDialog();
    expect(dialog).toHaveTextContent("1 item, 100 B selected. Nothing has moved yet.");
    expect(within(dialog).getByRole("list", { name: "Selected categories" })).toHaveTextContent(
      "user caches1 item100 B",
    );
    await click("Move to Trash");
    expect(screen.getByRole("alertdialog", { name: "Confirm move to Trash" })).toHaveTextContent(
      "This moves 1 item and 100 B to Trash.",
    );
  });
});

describe("choosing an action", () => {
  it.each([
    [4_999_999_999, false],
    [5_000_000_000, true],
  ])("a %s-byte preview asks first: %s", async (bytes, asks) => {
    await page({}, [item("user_caches", 0, { bytes })]);
    await act(() => controller.review.open());
    fireEvent.click(inReview("Move to Trash"));
    await settle();
    if (asks) {
      const confirm = screen.getByRole("alertdialog", { name: "Confirm move to Trash" });
      expect(confirm).toHaveTextContent(
        "Move to Trash?This moves 1 item and 5.00 GB to Trash. You can put them back from there.",
      );
      expect(bridge.callsOf("run_clean")).toHaveLength(0);
      fireEvent.click(within(confirm).getByRole("button", { name: "Move to Trash" }));
      await settle();
      expect(screen.queryByRole("alertdialog")).toBeNull();
    }
    expect(bridge.callsOf("run_clean")).toEqual([
      { itemIds: ["user_caches-0"], mode: "trash", confirmToken: "token-1" },
    ]);
  });

  it("moves at once when large confirmations are off", async () => {
    await page({ confirm_large_items: false }, [item("user_caches", 0, { bytes: 9e9 })]);
    await act(() => controller.review.open());
    await click("Move to Trash");
    expect(bridge.callsOf("run_clean")).toHaveLength(1);
  });

  it("shows only the field at the first Delete permanently press, and keeps it disabled until DELETE", async () => {
    await page();
    await act(() => controller.review.open());
    await click("Delete permanently");
    const field = screen.getByRole("textbox", { name: "Type DELETE to confirm" });
    expect(field).toHaveFocus();
    expect(field).toHaveAttribute("placeholder", "DELETE");
    expect(field).toHaveAttribute("spellcheck", "false");
    expect(
      screen.getByText("Permanent delete cannot be undone. Type DELETE then choose Delete Permanently again."),
    ).toBeInTheDocument();
    expect(bridge.callsOf("run_clean")).toHaveLength(0);
    expect(screen.queryByRole("alert")).toBeNull();

    for (const typed of ["delete", "DELETE ", "DELET"]) {
      fireEvent.change(field, { target: { value: typed } });
      expect(button("Delete permanently")).toBeDisabled();
    }
    fireEvent.change(field, { target: { value: "DELETE" } });
    await click("Delete permanently");
    expect(bridge.callsOf("run_clean")).toEqual([
      { itemIds: all.map((entry) => entry.id), mode: "permanent", confirmToken: "token-1" },
    ]);
    expect(button("Deleting…")).toBeDisabled();
    expect(button("Move to Trash")).toBeDisabled();
    // While the clean runs, Cancel stops it rather than closing the review.
    expect(inReview("Cancel")).toBeEnabled();
  });

  it("with the skip setting, the second press opens Delete Permanently?", async () => {
    await page({ skip_delete_phrase: true });
    await act(() => controller.review.open());
    await click("Delete permanently");
    expect(screen.queryByRole("textbox", { name: "Type DELETE to confirm" })).toBeNull();
    expect(
      screen.getByText(
        "Permanent delete cannot be undone. Choose Delete permanently again to open a final confirmation.",
      ),
    ).toBeInTheDocument();
    await click("Delete permanently");
    const confirm = screen.getByRole("alertdialog", { name: "Confirm permanent delete" });
    expect(confirm).toHaveTextContent(
      "Delete Permanently?This removes 5 items and 900 B from disk right away. You cannot undo this.",
    );
    fireEvent.click(within(confirm).getByRole("button", { name: "Delete Permanently" }));
    await settle();
    expect(bridge.callsOf("run_clean")[0]?.mode).toBe("permanent");
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("saves the skip toggle at once and takes it back when the save fails", async () => {
    await page();
    await act(() => controller.review.open());
    await click("Delete permanently");
    fireEvent.change(screen.getByRole("textbox", { name: "Type DELETE to confirm" }), { target: { value: "DEL" } });
    fireEvent.click(screen.getByRole("checkbox", { name: /Don’t ask me to type DELETE/ }));
    await settle();
    expect(bridge.callsOf("set_settings").at(-1)?.settings).toMatchObject({ skip_delete_phrase: true });
    expect(controller.state.savedSettings.skip_delete_phrase).toBe(true);
    expect(controller.state.review.typedPhrase).toBe("");

    bridge.on("set_settings", () => {
      throw "settings file is not writable";
    });
    fireEvent.click(screen.getByRole("checkbox", { name: /Don’t ask me to type DELETE/ }));
    await settle();
    expect(controller.state.pageSettings.skip_delete_phrase).toBe(true);
    expect(screen.getByRole("alert")).toHaveTextContent("settings file is not writable");
  });

  it("keeps the review open after a failed run so the user can try again", async () => {
    await page({ confirm_large_items: false });
    bridge.on("run_clean", () => {
      throw "confirm token invalid or expired";
    });
    await act(() => controller.review.open());
    await click("Move to Trash");
    expect(screen.getByRole("alert")).toHaveTextContent("confirm token invalid or expired");
    expect(controller.state.cleaning).toBe(false);
    expect(controller.state.review.cleanMode).toBeNull();
    expect(button("Move to Trash")).toBeEnabled();
  });
});

describe("a running clean", () => {
  it("counts ten items with two skipped to 10/10, 2 skipped, then ends with the toast and a new scan", async () => {
    const ten = items("user_caches", 10);
    await page({}, ten);
    await act(() => controller.review.open());
    expect(reviewDialog()).toHaveTextContent("10 items, 5.5 KB selected. Nothing has moved yet.");
    await click("Move to Trash");
    expect(button("Moving…")).toBeDisabled();
    // Once the clean runs, the line no longer says nothing has moved.
    expect(reviewDialog()).toHaveTextContent("10 items, 5.5 KB selected.");
    expect(reviewDialog()).not.toHaveTextContent("Nothing has moved yet.");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByRole("dialog", { name: "Clean selected items" })).toBeInTheDocument();

    ten.forEach((entry, index) => {
      act(() => {
        bridge.emit("clean:progress", { item_id: entry.id, frac: index / 10, bytes_done: 0 });
        const result =
          index === 3 || index === 7
            ? { skipped: { reason: "path no longer exists" } }
            : { done: { bytes: entry.bytes } };
        bridge.emit("clean:item_done", { item_id: entry.id, result });
      });
      if (index === 4)
        expect(screen.getByLabelText("Clean progress")).toHaveTextContent("Moving to Trash… 5/10, 1 skipped40%");
    });
    act(() => bridge.emit("clean:progress", { item_id: "", frac: 1, bytes_done: 4600 }));
    expect(screen.getByLabelText("Clean progress")).toHaveTextContent("Moving to Trash… 10/10, 2 skipped100%");
    expect(screen.getByRole("progressbar", { name: "Moving to Trash… 10/10, 2 skipped" })).toHaveAttribute(
      "aria-valuenow",
      "100",
    );

    const scans = bridge.callsOf("scan_disk").length;
    const result = {
      requested_bytes: 5500,
      freed_bytes: 4600,
      files_moved: 8,
      skipped: [],
      errors: [],
      partly_cleaned: [],
    };
    act(() => bridge.emit("clean:done", result));
    await settle();
    expect(screen.queryByRole("dialog", { name: "Clean selected items" })).toBeNull();
    expect(controller.state.cleaning).toBe(false);
    expect(controller.state.cleaningJobId).toBeNull();
    expect(bridge.callsOf("scan_disk")).toHaveLength(scans + 1);
    expect(controller.state.lastClean).toMatchObject({ result, mode: "trash" });
    expect(screen.getByText("Moved 4.6 KB to Trash. Empty Trash to free space on disk.")).toBeInTheDocument();
    const toast = screen.getAllByRole("status").find((entry) => entry.textContent?.includes("Moved to Trash"));
    expect(toast).toHaveTextContent("4.6 KB moved. Empty Trash when you’re ready to free disk space.");
    expect(within(toast as HTMLElement).getByRole("button", { name: "Empty Trash" })).toBeInTheDocument();
  });

  it("after a permanent delete says the space is freed, with nothing about the Trash", async () => {
    await page({ confirm_large_items: false });
    await act(() => controller.review.open());
    await click("Delete permanently");
    fireEvent.change(screen.getByRole("textbox", { name: "Type DELETE to confirm" }), { target: { value: "DELETE" } });
    await click("Delete permanently");
    const result = {
      requested_bytes: 900,
      freed_bytes: 1_920_000_000,
      files_moved: 0,
      skipped: [],
      errors: [],
      partly_cleaned: [],
    };
    act(() => bridge.emit("clean:done", result));
    await settle();
    expect(controller.state.lastClean).toMatchObject({ result, mode: "permanent" });
    const notice = screen.getByText("Deleted 1.92 GB permanently.").parentElement as HTMLElement;
    const toast = screen
      .getAllByRole("status")
      .find((entry) => entry.textContent?.includes("Deleted permanently")) as HTMLElement;
    expect(toast).toHaveTextContent("Deleted permanently1.92 GB freed.Dismiss");
    for (const place of [notice, toast]) {
      expect(place).not.toHaveTextContent(/Trash/);
      expect(within(place).queryByRole("button", { name: "Empty Trash" })).toBeNull();
    }
  });

  it("cancels through the frame with the clean's job id", async () => {
    await page({ confirm_large_items: false });
    bridge.on("cancel_job", () => ({ ok: true }));
    await act(() => controller.review.open());
    await click("Move to Trash");
    fireEvent.click(topBar().getByRole("button", { name: "Cancel" }));
    await settle();
    expect(bridge.callsOf("cancel_job")).toEqual([{ jobId: "clean-1" }]);
  });

  it("forgets a job id that arrives after the clean already ended", async () => {
    await page({ confirm_large_items: false });
    let reply: (value: unknown) => void = () => {};
    bridge.on("run_clean", () => new Promise((resolve) => (reply = resolve)));
    await act(() => controller.review.open());
    fireEvent.click(button("Move to Trash"));
    act(() =>
      bridge.emit("clean:done", {
        requested_bytes: 0,
        freed_bytes: 0,
        files_moved: 0,
        skipped: [],
        errors: [],
        partly_cleaned: [],
      }),
    );
    await act(async () => reply({ job_id: "clean-1" }));
    expect(controller.state.cleaningJobId).toBeNull();
  });
});
