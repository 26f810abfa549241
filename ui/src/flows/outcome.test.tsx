// What the page says after a clean and after emptying the Trash, read from the result alone:
// the result documents of the contract, in each mode, through the flows that show them.
import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { CatalogItem, CleanResult } from "../native/types";
import type { PageController } from "../state/controller";
import { contractDocument } from "../test/contract";
import type { FakeBridge } from "../test/fakeBridge";
import { item, items, pager, previewer, summary } from "../test/fixtures";
import { bootedBridge, renderPage, settle } from "../test/page";

let bridge: FakeBridge;
let controller: PageController;

type Mode = "trash" | "permanent" | "empty-trash";

/** A booted page whose last scan found these items, every category ticked. */
async function page(catalog: CatalogItem[], settings: Record<string, unknown> = {}) {
  const lists: Record<string, CatalogItem[]> = {};
  for (const entry of catalog) (lists[entry.category_id] ??= []).push(entry);
  bridge = bootedBridge({ confirm_large_items: false, skip_delete_phrase: true, ...settings })
    .on("list_category_items", pager(lists))
    .on("preview_clean", previewer(catalog))
    .on("run_clean", () => ({ job_id: "clean-1" }));
  controller = await renderPage(bridge);
  act(() => {
    for (const [id, list] of Object.entries(lists)) {
      const bytes = list.reduce((sum, entry) => sum + entry.bytes, 0);
      const files = list.reduce((sum, entry) => sum + entry.file_count, 0);
      bridge.emit("scan:category", summary(id, { file_count: files, bytes }));
    }
    bridge.emit("scan:done", {
      duration_ms: 0,
      totals_by_tier: { safe: 0, rebuildable: 0, optional: 0, dangerous: 0 },
    });
  });
  await settle();
}

/** Runs a clean (or empties the Trash) that ends with `result`. */
async function finish(mode: Mode, result: CleanResult) {
  if (mode === "empty-trash") {
    bridge.on("empty_trash", () => result);
    act(() => bridge.emit("scan:category", summary("trash", { file_count: 3, bytes: 3_000_000 })));
    act(() => controller.trash.start());
    fireEvent.click(
      within(screen.getByRole("alertdialog", { name: "Empty Trash?" })).getByRole("button", { name: "Empty Trash" }),
    );
    await settle();
    return;
  }
  await act(() => controller.review.open());
  await act(() => controller.review.run(mode));
  act(() => bridge.emit("clean:done", result));
  await settle();
}

function toastTitled(title: string): HTMLElement {
  const toast = screen.getByText(title, { selector: "p" }).closest(".bw-toast");
  if (!(toast instanceof HTMLElement)) throw new Error(`no toast "${title}"`);
  return toast;
}

const notice = () => screen.queryByRole("region", { name: "Last clean" });
const texts = (root: HTMLElement, selector: string) =>
  [...root.querySelectorAll(selector)].map((element) => element.textContent);

const nothingSkipped = contractDocument<CleanResult>("events/clean.done");
const partial = contractDocument<CleanResult>("events/clean.done@partial");
const allSkipped = contractDocument<CleanResult>("events/clean.done@all_skipped");
const trashFailure = "Error during a `trash` operation: Operation not permitted";
// A reason carries a path from the disk: set into the toast, it is isolated from the words around it.
const isolated = (text: string) => `\u2068${text}\u2069`;

describe("after a clean, from its result", () => {
  it.each<[string, Mode, CleanResult, string, string, string, string | null, boolean]>([
    [
      "nothing skipped",
      "trash",
      nothingSkipped,
      "success",
      "Moved to Trash",
      "1.0 MB moved. Empty Trash when you’re ready to free disk space.",
      "Moved 1.0 MB to Trash. Empty Trash to free space on disk.",
      true,
    ],
    [
      "nothing skipped",
      "permanent",
      nothingSkipped,
      "success",
      "Deleted permanently",
      "1.0 MB freed.",
      "Deleted 1.0 MB permanently.",
      false,
    ],
    [
      "nothing skipped",
      "empty-trash",
      nothingSkipped,
      "success",
      "Trash emptied",
      "1.0 MB permanently freed from disk.",
      null,
      false,
    ],
    [
      "one of two skipped",
      "trash",
      partial,
      "warning",
      "Some items were not moved",
      "Moved 1.0 MB to Trash. 1 item could not be moved (2.0 MB).",
      "Moved 1.0 MB to Trash. 1 item could not be moved (2.0 MB).",
      true,
    ],
    [
      "one of two skipped",
      "permanent",
      partial,
      "warning",
      "Some items were not deleted",
      "Deleted 1.0 MB permanently. 1 item could not be deleted (2.0 MB).",
      "Deleted 1.0 MB permanently. 1 item could not be deleted (2.0 MB).",
      false,
    ],
    [
      "one of two skipped",
      "empty-trash",
      partial,
      "warning",
      "Trash partly emptied",
      "1.0 MB permanently freed from disk. 1 item stayed in Trash (2.0 MB).",
      "1.0 MB permanently freed from disk. 1 item stayed in Trash (2.0 MB).",
      false,
    ],
    [
      "every item skipped",
      "trash",
      allSkipped,
      "danger",
      "Nothing was moved",
      `2 items could not be moved: ${isolated(trashFailure)}`,
      "Nothing was moved to Trash. 2 items could not be moved (3.0 MB).",
      false,
    ],
    [
      "every item skipped",
      "permanent",
      allSkipped,
      "danger",
      "Nothing was deleted",
      `2 items could not be deleted: ${isolated(trashFailure)}`,
      "Nothing was deleted. 2 items could not be deleted (3.0 MB).",
      false,
    ],
    [
      "every item skipped",
      "empty-trash",
      allSkipped,
      "danger",
      "Trash not emptied",
      `2 items stayed in Trash: ${isolated(trashFailure)}`,
      "Nothing was deleted. 2 items stayed in Trash (3.0 MB).",
      false,
    ],
  ])(
    "%s, %s: the toast and the notice say what happened",
    async (_case, mode, result, kind, title, body, line, emptyTrash) => {
      await page(items("user_caches", 2));
      await finish(mode, result);
      const toast = toastTitled(title);
      expect(toast).toHaveAttribute("data-kind", kind);
      expect(texts(toast, "p")).toEqual([title, body]);
      expect(within(toast).queryByRole("button", { name: "Empty Trash" }) !== null).toBe(emptyTrash);

      const shown = notice();
      if (line === null) {
        expect(shown).toBeNull();
        return;
      }
      expect(shown).not.toBeNull();
      const region = shown as HTMLElement;
      expect(region).toHaveAttribute("data-kind", kind);
      expect(texts(region, "p")[0]).toBe(line);
      expect(within(region).queryByRole("button", { name: "Empty Trash" }) !== null).toBe(emptyTrash);
      // Each item left behind, by name and reason, one press away.
      const show = within(region).queryByRole("button", { name: "Show skipped items" });
      if (result.skipped.length === 0) {
        expect(show).toBeNull();
        return;
      }
      fireEvent.click(show as HTMLElement);
      const list = within(region).getByRole("list", { name: "Skipped items" });
      expect(texts(list, "li")).toEqual(
        result.skipped.map((skip) => `${(skip.path as string).split("/").pop()}${skip.reason}`),
      );
      fireEvent.click(within(region).getByRole("button", { name: "Hide skipped items" }));
      expect(within(region).queryByRole("list", { name: "Skipped items" })).toBeNull();
    },
  );

  it("names a skipped item the page knows by its display name", async () => {
    const caches = items("user_caches", 2);
    await page(caches);
    await finish("trash", {
      requested_bytes: 300,
      freed_bytes: 100,
      files_moved: 1,
      skipped: [{ item_id: "user_caches-1", path: "/home/u/user_caches/entry1", reason: "path no longer exists" }],
      errors: [],
      partly_cleaned: [],
    });
    fireEvent.click(within(notice() as HTMLElement).getByRole("button", { name: "Show skipped items" }));
    expect(texts(screen.getByRole("list", { name: "Skipped items" }), "li")).toEqual(["entry1path no longer exists"]);
  });

  it("tells a partly cleaned item apart, with what went of it and why the rest stayed", async () => {
    await page(items("user_caches", 2));
    const kept = "kept 1 protected place inside it, the first: /home/u/user_caches/entry1/.git";
    await finish("permanent", {
      requested_bytes: 3_000_000,
      freed_bytes: 2_000_000,
      files_moved: 3,
      skipped: [],
      errors: [],
      partly_cleaned: [
        {
          item_id: "user_caches-1",
          path: "/home/u/user_caches/entry1",
          freed_bytes: 1_500_000,
          files: 2,
          reason: kept,
        },
      ],
    });
    const region = notice() as HTMLElement;
    expect(region).toHaveAttribute("data-kind", "warning");
    expect(texts(region, "p")[0]).toBe(`Deleted 2.0 MB permanently. 1 item was partly cleaned: ${kept}.`);
    fireEvent.click(within(region).getByRole("button", { name: "Show skipped items" }));
    expect(texts(screen.getByRole("list", { name: "Skipped items" }), "li")).toEqual([
      `entry1Partly cleaned, 1.5 MB and 2 files went: ${kept}`,
    ]);
  });

  it.each<[string, CleanResult["skipped"], string]>([
    [
      "only an entry emptied in part",
      [],
      "3.0 MB permanently freed from disk. 1 item was partly cleaned: Permission denied.",
    ],
    [
      "an entry emptied in part beside one that stayed whole",
      [{ item_id: "/home/u/.Trash/stuck", path: "/home/u/.Trash/stuck", reason: "Operation not permitted" }],
      "3.0 MB permanently freed from disk. 1 item stayed in Trash (1.0 MB). 1 item was partly cleaned: Permission denied.",
    ],
  ])("an emptied Trash tells %s as partly cleaned, with what went of it", async (_case, skipped, line) => {
    await page(items("user_caches", 1));
    const old = "/home/u/.Trash/old-project";
    await finish("empty-trash", {
      requested_bytes: skipped.length > 0 ? 4_000_000 : 3_000_000,
      freed_bytes: 3_000_000,
      files_moved: 9,
      skipped,
      errors: [],
      partly_cleaned: [{ item_id: old, path: old, freed_bytes: 500_000, files: 4, reason: "Permission denied" }],
    });
    const toast = toastTitled("Trash partly emptied");
    expect(toast).toHaveAttribute("data-kind", "warning");
    expect(texts(toast, "p")).toEqual(["Trash partly emptied", line]);
    const region = notice() as HTMLElement;
    expect(region).toHaveAttribute("data-kind", "warning");
    expect(texts(region, "p")[0]).toBe(line);
    fireEvent.click(within(region).getByRole("button", { name: "Show skipped items" }));
    expect(texts(screen.getByRole("list", { name: "Skipped items" }), "li")).toEqual([
      ...skipped.map((skip) => `stuck${skip.reason}`),
      "old-projectPartly cleaned, 500.0 KB and 4 files went: Permission denied",
    ]);
  });

  it("a Trash emptied through Finder tells the items it removed, not a size it never measured", async () => {
    await page(items("user_caches", 1));
    await finish("empty-trash", {
      requested_bytes: 0,
      freed_bytes: 0,
      files_moved: 5,
      skipped: [],
      errors: [],
      partly_cleaned: [],
    });
    expect(texts(toastTitled("Trash emptied"), "p")).toEqual(["Trash emptied", "5 items permanently removed."]);
  });

  it("an emptied Trash that kept items scans again, so the Trash figure is measured anew", async () => {
    await page(items("user_caches", 1));
    const scans = bridge.callsOf("scan_disk").length;
    await finish("empty-trash", partial);
    expect(bridge.callsOf("scan_disk")).toHaveLength(scans + 1);
    expect(controller.state.categories.trash).toBeUndefined();
  });
});

describe("a tool's own prune", () => {
  const cache = item("user_caches", 0, { bytes: 1_000_000, file_count: 3 });
  const prune = item("docker_unused", 0, {
    id: "docker:prune_images",
    path: null,
    logical_kind: "docker_image",
    action_key: "docker:prune_images",
    display_name: "Unused images",
    bytes: 1_920_000_000,
    file_count: 0,
  });
  const done = (skipped: CleanResult["skipped"] = []): CleanResult => ({
    requested_bytes: 1_921_000_000,
    freed_bytes: skipped.length > 0 ? 1_000_000 : 1_921_000_000,
    files_moved: skipped.length > 0 ? 3 : 4,
    skipped,
    errors: [],
    partly_cleaned: [],
  });
  const prunedPast = "1 item (1.92 GB) was removed by its tool’s own prune and cannot be put back.";

  it("is named in the review and the final confirmation, and left out of the Trash figures", async () => {
    await page([cache, prune], { confirm_large_items: true, confirm_large_bytes: 1 });
    await act(() => controller.review.open());
    const review = screen.getByRole("dialog", { name: "Clean selected items" });
    expect(review).toHaveTextContent(
      "1 item (1.92 GB) is removed by its tool’s own prune and cannot be put back from the Trash.",
    );
    fireEvent.click(within(review).getByRole("button", { name: "Move to Trash" }));
    expect(screen.getByRole("alertdialog", { name: "Confirm move to Trash" })).toHaveTextContent(
      "This moves 3 items and 1.0 MB to Trash. You can put them back from there. " +
        "1 item (1.92 GB) is removed by its tool’s own prune and cannot be put back.",
    );
  });

  it.each<[string, CleanResult, string, string, string]>([
    [
      "done",
      done(),
      "Moved to Trash",
      `1.0 MB moved. Empty Trash when you’re ready to free disk space. ${prunedPast}`,
      `Moved 1.0 MB to Trash. Empty Trash to free space on disk. ${prunedPast}`,
    ],
    [
      "skipped",
      done([{ item_id: "docker:prune_images", path: null, reason: "No such file or directory" }]),
      "Some items were not removed",
      "Moved 1.0 MB to Trash. 1 item could not be removed (1.92 GB).",
      "Moved 1.0 MB to Trash. 1 item could not be removed (1.92 GB).",
    ],
  ])("%s: the toast and the notice count the Trash apart from the prune", async (_case, result, title, body, line) => {
    await page([cache, prune]);
    await finish("trash", result);
    expect(texts(toastTitled(title), "p")).toEqual([title, body]);
    const region = notice() as HTMLElement;
    expect(texts(region, "p")[0]).toBe(line);
    if (result.skipped.length > 0) {
      fireEvent.click(within(region).getByRole("button", { name: "Show skipped items" }));
      expect(texts(within(region).getByRole("list"), "li")).toEqual(["Unused imagesNo such file or directory"]);
    }
  });

  const builds = item("docker_unused", 1, {
    id: "docker:prune_build_cache",
    path: null,
    logical_kind: "docker_image",
    action_key: "docker:prune_build_cache",
    display_name: "Build cache",
    bytes: 300_000_000,
    file_count: 0,
  });
  const prunes = (skipped: CleanResult["skipped"]): CleanResult => ({
    requested_bytes: 2_220_000_000,
    freed_bytes: skipped.length > 0 ? 1_920_000_000 : 2_220_000_000,
    files_moved: skipped.length > 0 ? 1 : 2,
    skipped,
    errors: [],
    partly_cleaned: [],
  });

  it.each<[string, CleanResult, string, string]>([
    [
      "all done",
      prunes([]),
      "Removed by the tool",
      "2 items (2.22 GB) were removed by their tool’s own prune and cannot be put back.",
    ],
    [
      "one cancelled",
      prunes([{ item_id: "docker:prune_build_cache", path: null, reason: "cancelled" }]),
      "Clean cancelled",
      `1 item was not removed (300.0 MB). ${prunedPast}`,
    ],
  ])(
    "alone, %s: nothing is said to be in the Trash and no Empty Trash is offered",
    async (_case, result, title, line) => {
      await page([prune, builds]);
      await finish("trash", result);
      const toast = toastTitled(title);
      expect(texts(toast, "p")).toEqual([title, line]);
      const region = notice() as HTMLElement;
      expect(texts(region, "p")[0]).toBe(line);
      for (const place of [toast, region]) {
        expect(place).not.toHaveTextContent(/Trash/);
        expect(within(place).queryByRole("button", { name: "Empty Trash" })).toBeNull();
      }
    },
  );
});

describe("one meaning per figure", () => {
  it("the found toast counts the categories the heading counts, the Trash left out", async () => {
    bridge = bootedBridge();
    controller = await renderPage(bridge);
    act(() => {
      bridge.emit("scan:category", summary("user_caches", { bytes: 2_000_000 }));
      bridge.emit("scan:category", summary("trash", { bytes: 30_000_000, measure_only: true }));
      bridge.emit("scan:done", {
        duration_ms: 0,
        totals_by_tier: { safe: 32_000_000, rebuildable: 0, optional: 0, dangerous: 0 },
      });
    });
    await settle();
    expect(screen.getByRole("heading", { name: "2.0 MB ready to reclaim" })).toBeInTheDocument();
    expect(toastTitled("2.0 MB found")).toBeInTheDocument();
  });

  it("the found toast counts a file two categories list once, as the heading does, when the lists come late", async () => {
    // An old installer in Downloads that Large Files lists too: one id, one file.
    const dmg = { id: "dmg", path: "/home/u/Downloads/Old.dmg", bytes: 21_800_000 };
    const installers = [item("downloads_installers", 0, { ...dmg, tier: "optional" })];
    const large = [
      item("large_files", 0, { ...dmg, tier: "optional" }),
      item("large_files", 1, { tier: "optional", bytes: 10_100_000 }),
    ];
    const lists = pager({ downloads_installers: installers, large_files: large });
    bridge = bootedBridge().on(
      "list_category_items",
      (args) => new Promise((resolve) => setTimeout(() => resolve(lists(args)), 30)),
    );
    controller = await renderPage(bridge);
    act(() => {
      bridge.emit("scan:category", summary("downloads_installers", { tier: "optional", bytes: 21_800_000 }));
      bridge.emit("scan:category", summary("large_files", { tier: "optional", bytes: 31_900_000, file_count: 2 }));
      bridge.emit("scan:done", {
        duration_ms: 0,
        totals_by_tier: { safe: 0, rebuildable: 0, optional: 53_700_000, dangerous: 0 },
      });
    });
    await act(() => new Promise((resolve) => setTimeout(resolve, 60)));
    expect(screen.getByRole("heading", { name: "31.9 MB ready to reclaim" })).toBeInTheDocument();
    expect(toastTitled("31.9 MB found")).toBeInTheDocument();
  });

  it("the selection bar counts what the rows and the review count, before and after a drill-down", async () => {
    const folders = [0, 1, 2].map((n) => item("user_caches", n, { file_count: 4 }));
    await page(folders);
    act(() => controller.navigation.navigate("results"));
    const bar = () => screen.getByRole("region", { name: "Selected cleanup actions" });
    expect(bar()).toHaveTextContent("12 exact items");
    await act(() => controller.drill.open("user_caches"));
    act(() => controller.drill.close());
    expect(bar()).toHaveTextContent("12 exact items");
    await act(() => controller.review.open());
    expect(screen.getByRole("dialog", { name: "Clean selected items" })).toHaveTextContent("12 items, 600 B selected.");
  });
});

describe("a facility that fails", () => {
  it("shows the text of Open Settings in the first-run gate while the gate stays open", async () => {
    bridge = bootedBridge({ permission_setup_complete: false }).on("open_full_disk_access_settings", () => {
      throw "Could not open System Settings: no handler for the URL";
    });
    controller = await renderPage(bridge);
    const gate = screen.getByRole("dialog", { name: "Choose scan permissions" });
    fireEvent.click(within(gate).getByRole("button", { name: "Open Settings" }));
    await settle();
    const alert = screen.getByRole("alert");
    expect(alert).toHaveTextContent("Could not open System Settings: no handler for the URL");
    expect(screen.getByRole("dialog", { name: "Choose scan permissions" })).toBeInTheDocument();
  });
});

describe("Empty Trash right after a clean, while the new scan measures the Trash again", () => {
  const cache = item("user_caches", 0, { bytes: 1_048_576, file_count: 12 });
  const trashScanning = () =>
    act(() => bridge.emit("scan:category", summary("trash", { status: "scanning", bytes: 0, file_count: 0 })));

  it.each<[string, boolean]>([
    ["before the scan reports the Trash", false],
    ["while the Trash is being measured", true],
  ])("the notice's button opens the confirmation %s, without a count it does not know", async (_, reported) => {
    await page([cache]);
    await finish("trash", nothingSkipped);
    if (reported) trashScanning();
    fireEvent.click(within(notice() as HTMLElement).getByRole("button", { name: "Empty Trash" }));
    const dialog = screen.getByRole("alertdialog", { name: "Empty Trash?" });
    expect(dialog).toHaveTextContent("This permanently deletes everything in Trash. You cannot undo this.");
  });

  it("the toast's action says no count it does not know either", async () => {
    await page([cache]);
    await finish("trash", nothingSkipped);
    trashScanning();
    fireEvent.click(within(toastTitled("Moved to Trash")).getByRole("button", { name: "Empty Trash" }));
    expect(screen.getByRole("alertdialog", { name: "Empty Trash?" })).toHaveTextContent(
      "This permanently deletes everything in Trash. You cannot undo this.",
    );
  });
});

describe("a clean cancelled part way", () => {
  const cancelled = (n: number): CleanResult["skipped"][number] => ({
    item_id: `user_caches-${n}`,
    path: `/home/u/user_caches/entry${n}`,
    reason: "cancelled",
  });
  const result = (freed: number, moved: number, skipped: CleanResult["skipped"]): CleanResult => ({
    requested_bytes: 1000,
    freed_bytes: freed,
    files_moved: moved,
    skipped,
    errors: [],
    partly_cleaned: [],
  });
  const refused = { ...cancelled(1), reason: trashFailure };

  it.each<[string, Mode, CleanResult, string]>([
    [
      "after one item",
      "trash",
      result(100, 1, [cancelled(1), cancelled(2), cancelled(3)]),
      "Moved 100 B to Trash. 3 items were not moved (900 B).",
    ],
    [
      "after one item",
      "permanent",
      result(100, 1, [cancelled(1), cancelled(2), cancelled(3)]),
      "Deleted 100 B permanently. 3 items were not deleted (900 B).",
    ],
    [
      "after one item, one refused before",
      "trash",
      result(100, 1, [refused, cancelled(2), cancelled(3)]),
      "Moved 100 B to Trash. 1 item could not be moved. 2 items were not moved (900 B).",
    ],
    ["before the first item", "trash", result(0, 0, [0, 1, 2, 3].map(cancelled)), "Nothing was moved to Trash."],
  ])("%s, %s: told as cancelled, not as items that could not be removed", async (_case, mode, done, line) => {
    await page(items("user_caches", 4));
    await finish(mode, done);
    const toast = toastTitled("Clean cancelled");
    expect(toast).toHaveAttribute("data-kind", "warning");
    expect(texts(toast, "p")).toEqual(["Clean cancelled", line]);
    expect(notice()).toHaveAttribute("data-kind", "warning");
    expect(texts(notice() as HTMLElement, "p")[0]).toBe(line);
  });
});
