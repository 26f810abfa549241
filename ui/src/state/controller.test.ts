import { beforeEach, describe, expect, it, vi } from "vitest";
import { installBridge } from "../native/bridge";
import { listItemChildren, loadAllCategoryItems } from "../native/commands";
import { CHILD_PAGES_AT_ONCE, remainingItems } from "../native/pages";
import { FakeBridge } from "../test/fakeBridge";
import { item, items, pager, summary } from "../test/fixtures";
import { PageController } from "./controller";
import type { PageState } from "./pageState";
import { PSEUDO_ITEM_ID, reclaimable, rowsFigures, selectedFigures, tierBytes } from "./selection";

let bridge: FakeBridge;
let controller: PageController;

beforeEach(() => {
  bridge = new FakeBridge();
  installBridge(bridge);
  controller = new PageController();
});

const figures = () => {
  const s = controller.state;
  return selectedFigures(s.categories, s.itemsByCategory, s.deselectedIds);
};

describe("loading every item of a category", () => {
  it("asks the first page, then every other page of 2,000 at once, and keeps their order", async () => {
    const all = items("big", 4500);
    const page = pager({ big: all });
    const held: (() => void)[] = [];
    bridge.on("list_category_items", (args) =>
      args.offset === 0 ? page(args) : new Promise((resolve) => held.push(() => resolve(page(args)))),
    );
    const loading = loadAllCategoryItems("big");
    await vi.waitFor(() => expect(held).toHaveLength(2));
    expect(bridge.callsOf("list_category_items")).toEqual([
      { categoryId: "big", limit: 2000, offset: 0 },
      { categoryId: "big", limit: 2000, offset: 2000 },
      { categoryId: "big", limit: 2000, offset: 4000 },
    ]);
    // Answers out of order still give the catalog's order.
    held.reverse().forEach((release) => release());
    const { items: loaded, total } = await loading;
    expect(total).toBe(4500);
    expect(loaded.map((entry) => entry.id)).toEqual(all.map((entry) => entry.id));
  });

  it.each([
    ["one page holds them all", 1500, 1],
    ["an empty category", 0, 1],
  ])("asks once when %s", async (_name, count, calls) => {
    bridge.on("list_category_items", pager({ c: items("c", count) }));
    const { items: loaded } = await loadAllCategoryItems("c");
    expect(loaded).toHaveLength(count);
    expect(bridge.callsOf("list_category_items")).toHaveLength(calls);
  });

  it("ends at an empty page even when fewer than the total arrived", async () => {
    const first = items("short", 2000);
    const third = items("third", 2000);
    bridge.on("list_category_items", (args) => ({
      items: args.offset === 0 ? first : args.offset === 4000 ? third : [],
      total: 6000,
    }));
    const { items: loaded } = await loadAllCategoryItems("short");
    expect(loaded).toEqual(first);
  });
});

describe("loading the pages of a long list", () => {
  it("can ask the pages after the first a few at a time, keeping their order", async () => {
    const all = items("sub", 14_000);
    const held: (() => void)[] = [];
    bridge.on("list_item_children", (args) => {
      const offset = args.offset as number;
      const page = { items: all.slice(offset, offset + 2000), total: all.length };
      return new Promise((resolve) => held.push(() => resolve(page)));
    });
    const loading = remainingItems(
      { items: all.slice(0, 2000), total: all.length },
      (offset) => listItemChildren("folder", 2000, offset),
      CHILD_PAGES_AT_ONCE,
    );
    await vi.waitFor(() => expect(held).toHaveLength(CHILD_PAGES_AT_ONCE));
    expect(bridge.callsOf("list_item_children")).toHaveLength(CHILD_PAGES_AT_ONCE);
    // Each answer lets the next page be asked, never more than the bound at once.
    while (held.length > 0) {
      (held.shift() as () => void)();
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(held.length).toBeLessThanOrEqual(CHILD_PAGES_AT_ONCE);
    }
    const loaded = await loading;
    expect(bridge.callsOf("list_item_children").map((args) => args.offset)).toEqual([
      2000, 4000, 6000, 8000, 10000, 12000,
    ]);
    expect(loaded.map((entry) => entry.id)).toEqual(all.slice(2000).map((entry) => entry.id));
  });
});

describe("selection model", () => {
  it.each([
    ["a default category", { selected_by_default: true }, true],
    ["a measure-only default category", { selected_by_default: true, measure_only: true }, false],
    ["a category not selected by default", { selected_by_default: false }, false],
  ])("%s arrives with selected %s", (_name, fields, expected) => {
    controller.onScanCategory(summary("c", fields));
    expect(controller.state.categories.c?.selected).toBe(expected);
  });

  it("keeps the user's choice when a category arrives again", async () => {
    bridge.on("list_category_items", pager({ c: items("c", 2) }));
    controller.onScanCategory(summary("c", { status: "scanning" }));
    controller.onScanCategory(summary("c"));
    await controller.selection.toggleCategory("c");
    controller.onScanCategory(summary("c", { bytes: 5 }));
    expect(controller.state.categories.c?.selected).toBe(false);
  });

  it("turns the category off when every item is unticked and on again with one", async () => {
    const list = items("c", 3);
    bridge.on("list_category_items", pager({ c: list }));
    controller.onScanCategory(summary("c", { file_count: 3 }));
    await controller.selection.ensureItems("c");
    for (const entry of list) controller.selection.toggleItem(entry);
    expect(controller.state.categories.c?.selected).toBe(false);
    expect(figures()).toEqual({ bytes: 0, count: 0 });
    controller.selection.toggleItem(list[1]!);
    expect(controller.state.categories.c?.selected).toBe(true);
    expect(figures()).toEqual({ bytes: 200, count: 1 });
  });

  it("never selects nor counts the pseudo-item", async () => {
    const pseudo = item("docker_unused", 0, { id: PSEUDO_ITEM_ID, path: null, bytes: 0 });
    const image = item("docker_unused", 1, { bytes: 700 });
    bridge.on("list_category_items", pager({ docker_unused: [pseudo, image] }));
    controller.onScanCategory(summary("docker_unused", { bytes: 700, file_count: 2 }));
    await controller.selection.ensureItems("docker_unused");
    controller.selection.toggleItem(pseudo);
    controller.selection.toggleItem(pseudo);
    expect(figures()).toEqual({ bytes: 700, count: 1 });
    expect(await controller.selection.collectSelectedIds()).toEqual([image.id]);
    // Unticking the only real item turns the category off although the pseudo-item is "not deselected".
    controller.selection.toggleItem(image);
    expect(controller.state.categories.docker_unused?.selected).toBe(false);
  });

  it("toggling a category ticks or unticks all of its items", async () => {
    bridge.on("list_category_items", pager({ c: items("c", 2) }));
    controller.onScanCategory(summary("c", { file_count: 2 }));
    await controller.selection.toggleCategory("c");
    expect([...controller.state.deselectedIds].sort()).toEqual(["c-0", "c-1"]);
    await controller.selection.toggleCategory("c");
    expect(controller.state.deselectedIds.size).toBe(0);
  });

  it("collects ids in category arrival order, then item order", async () => {
    bridge.on("list_category_items", pager({ b: items("b", 2), a: items("a", 1), off: items("off", 1) }));
    controller.onScanCategory(summary("b", { file_count: 2 }));
    controller.onScanCategory(summary("a"));
    controller.onScanCategory(summary("off", { selected_by_default: false }));
    controller.onScanCategory(summary("trash", { measure_only: true }));
    expect(await controller.selection.collectSelectedIds()).toEqual(["b-0", "b-1", "a-0"]);
    expect(await controller.selection.collectSelectedIds(new Set(["a"]))).toEqual(["a-0"]);
  });

  it("an item two categories list is one item: selected, sent and counted once", async () => {
    // One installer in ~/Downloads, listed by the old installers and by the large files (same id).
    const installer = item("downloads_installers", 0, { id: "installer", bytes: 2_097_152 });
    const listedAgain = { ...installer, category_id: "large_files" };
    const other = item("large_files", 1, { bytes: 500 });
    bridge.on("list_category_items", pager({ downloads_installers: [installer], large_files: [listedAgain, other] }));
    controller.onScanCategory(summary("downloads_installers", { bytes: installer.bytes, tier: "optional" }));
    controller.onScanCategory(
      summary("large_files", { bytes: installer.bytes + 500, file_count: 2, tier: "optional" }),
    );
    await vi.waitFor(() => expect(controller.state.itemsByCategory.downloads_installers).toHaveLength(1));
    await vi.waitFor(() => expect(controller.state.itemsByCategory.large_files).toHaveLength(2));
    expect(figures()).toEqual({ bytes: installer.bytes + 500, count: 2 });
    expect(await controller.selection.collectSelectedIds()).toEqual(["installer", other.id]);
    const s = controller.state;
    expect(reclaimable(tierBytes(s.categories, s.itemsByCategory))).toBe(installer.bytes + 500);
    expect(rowsFigures(Object.values(s.categories), s.itemsByCategory)).toEqual({
      bytes: installer.bytes + 500,
      files: 2,
    });
    // Unticked in one list, it is unticked in the other too.
    controller.selection.toggleItem(listedAgain);
    expect(figures()).toEqual({ bytes: 500, count: 1 });
  });

  it("large files arriving unselected come in unticked", async () => {
    bridge.on("list_category_items", pager({ large_files: items("large_files", 2) }));
    controller.onScanCategory(summary("large_files", { selected_by_default: false, tier: "optional" }));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(controller.state.itemsByCategory.large_files).toHaveLength(2);
    expect(controller.state.deselectedIds.has("large_files-0")).toBe(true);
  });
});

describe("drill-down", () => {
  it("drops the items of an earlier opening", async () => {
    let release: (v: unknown) => void = () => {};
    bridge.on("list_category_items", (args) =>
      args.categoryId === "slow"
        ? new Promise((resolve) => (release = resolve))
        : pager({ fast: items("fast", 1) })(args),
    );
    controller.onScanCategory(summary("slow"));
    controller.onScanCategory(summary("fast"));
    const first = controller.drill.open("slow");
    await controller.drill.open("fast");
    release({ items: items("slow", 3), total: 3 });
    await first;
    expect(controller.state.drill.categoryId).toBe("fast");
    expect(controller.state.drill.items.map((entry) => entry.id)).toEqual(["fast-0"]);
    expect(controller.state.drill.loading).toBe(false);
  });

  it("opens with one change once every item is there, its ticks included", async () => {
    bridge.on("list_category_items", pager({ c: items("c", 4500) }));
    controller.onScanCategory(summary("c", { selected_by_default: false }));
    const seen: PageState[] = [];
    controller.store.subscribe(() => seen.push(controller.state));
    await controller.drill.open("c");
    expect(seen.map((state) => [state.drill.loading, state.drill.items.length, state.deselectedIds.size])).toEqual([
      [true, 0, 0],
      [false, 4500, 4500],
    ]);
    expect(controller.state.itemsByCategory.c).toBe(controller.state.drill.items);
  });

  it.each([
    ["a ticked folder gives ticked children", true],
    ["an unticked folder gives unticked children", false],
  ])("%s", async (_name, ticked) => {
    const folder = item("c", 0, { file_count: 5, bytes: 900 });
    const other = item("c", 1);
    const children = [item("c", 10), item("c", 11)];
    bridge.on("list_category_items", pager({ c: [folder, other] }));
    bridge.on("list_item_children", () => ({ items: children, total: 2 }));
    controller.onScanCategory(summary("c", { file_count: 6 }));
    await controller.drill.open("c");
    if (!ticked) controller.selection.toggleItem(folder);

    await controller.drill.expandItem(folder);
    const state = controller.state;
    expect(state.drill.items.map((entry) => entry.id)).toEqual(["c-10", "c-11", "c-1"]);
    expect(state.itemsByCategory.c?.map((entry) => entry.id)).toEqual(["c-10", "c-11", "c-1"]);
    expect(state.deselectedIds.has(folder.id)).toBe(false);
    for (const child of children) expect(state.deselectedIds.has(child.id)).toBe(!ticked);
    expect(state.drill.expandingItemId).toBeNull();
  });

  it("a huge folder shows its first page at once, then the rest in one change, in listing order", async () => {
    const folder = item("c", 0, { file_count: 4500, bytes: 900 });
    const other = item("c", 1);
    const children = Array.from({ length: 4500 }, (_, n) => item("c", 100 + n));
    const held: (() => void)[] = [];
    bridge.on("list_category_items", pager({ c: [folder, other] }));
    bridge.on("list_item_children", (args) => {
      const offset = args.offset as number;
      const page = { items: children.slice(offset, offset + (args.limit as number)), total: children.length };
      return offset === 0 ? page : new Promise((resolve) => held.push(() => resolve(page)));
    });
    controller.onScanCategory(summary("c", { file_count: 4501 }));
    await controller.drill.open("c");
    controller.selection.toggleItem(other);

    const expanding = controller.drill.expandItem(folder);
    await vi.waitFor(() => expect(held).toHaveLength(2));
    expect(bridge.callsOf("list_item_children")).toEqual([
      { itemId: folder.id, limit: 2000, offset: 0 },
      { itemId: folder.id, limit: 2000, offset: 2000 },
      { itemId: folder.id, limit: 2000, offset: 4000 },
    ]);
    // The first page already stands in the folder's place, ticked as the folder was.
    expect(controller.state.drill.items.map((entry) => entry.id)).toEqual([
      ...children.slice(0, 2000).map((entry) => entry.id),
      "c-1",
    ]);
    expect(controller.state.drill.expandingItemId).toBe(folder.id);
    const seen: PageState[] = [];
    controller.store.subscribe(() => seen.push(controller.state));
    held.reverse().forEach((release) => release());
    await expanding;

    const state = controller.state;
    const order = [...children.map((entry) => entry.id), "c-1"];
    expect(state.drill.items.map((entry) => entry.id)).toEqual(order);
    expect(state.itemsByCategory.c?.map((entry) => entry.id)).toEqual(order);
    expect(seen.filter((change) => change.drill.items.length === 4501)).toHaveLength(2); // the rest, then the mark
    expect(children.every((child) => !state.deselectedIds.has(child.id))).toBe(true);
    expect(state.deselectedIds.has("c-1")).toBe(true);
    expect(state.drill.expandingItemId).toBeNull();
  });

  it("an empty expansion changes nothing and a failure reaches the error notice", async () => {
    const folder = item("c", 0, { file_count: 5 });
    bridge.on("list_category_items", pager({ c: [folder] }));
    bridge.on("list_item_children", () => ({ items: [], total: 0 }));
    controller.onScanCategory(summary("c"));
    await controller.drill.open("c");
    await controller.drill.expandItem(folder);
    expect(controller.state.drill.items).toEqual([folder]);

    bridge.on("list_item_children", () => {
      throw "Some sub-items could not be read. No selection was changed.";
    });
    await controller.drill.expandItem(folder);
    expect(controller.state.errorText).toBe("Some sub-items could not be read. No selection was changed.");
    expect(controller.state.drill.items).toEqual([folder]);
  });

  it("rescanning a removed item drops it and takes the category figures of the reply", async () => {
    const gone = item("c", 0, { bytes: 500 });
    const kept = item("c", 1, { bytes: 300 });
    bridge.on("list_category_items", pager({ c: [gone, kept] }));
    bridge.on("scan_item", () => ({
      item: null,
      category_id: "c",
      category_bytes: 300,
      category_file_count: 1,
      category_mtime_ms: 42,
    }));
    controller.onScanCategory(summary("c", { bytes: 800, file_count: 2 }));
    await controller.drill.open("c");
    controller.selection.toggleItem(gone);

    await controller.drill.rescanItem(gone);
    const state = controller.state;
    expect(bridge.callsOf("scan_item")).toEqual([{ itemId: gone.id }]);
    expect(state.drill.items).toEqual([kept]);
    expect(state.itemsByCategory.c).toEqual([kept]);
    expect(state.deselectedIds.has(gone.id)).toBe(false);
    expect(state.categories.c).toMatchObject({
      bytes: 300,
      file_count: 1,
      mtime_ms: 42,
      status: "ready",
      selected: true,
    });
    expect(state.drill.rescanningItemId).toBeNull();
  });

  it("a rescanned item replaces the old one; a category emptied by it is no longer selected", async () => {
    const only = item("c", 0, { bytes: 500 });
    const fresh = { ...only, bytes: 50 };
    bridge.on("list_category_items", pager({ c: [only] }));
    bridge.on("scan_item", () => ({
      item: fresh,
      category_id: "c",
      category_bytes: 50,
      category_file_count: 0,
      category_mtime_ms: null,
    }));
    controller.onScanCategory(summary("c", { bytes: 500 }));
    await controller.drill.open("c");
    await controller.drill.rescanItem(only);
    expect(controller.state.drill.items).toEqual([fresh]);
    expect(controller.state.categories.c?.selected).toBe(false);
  });

  it("a failed rescan keeps the list and shows the text", async () => {
    const entry = item("c", 0);
    bridge.on("list_category_items", pager({ c: [entry] }));
    bridge.on("scan_item", () => {
      throw "This item took too long to rescan. Its previous size was kept.";
    });
    controller.onScanCategory(summary("c"));
    await controller.drill.open("c");
    await controller.drill.rescanItem(entry);
    expect(controller.state.errorText).toBe("This item took too long to rescan. Its previous size was kept.");
    expect(controller.state.drill.items).toEqual([entry]);
  });

  it("rescanning a category forgets its items and reloads them at the end of the scan", async () => {
    let list = items("c", 2);
    bridge.on("list_category_items", (args) => pager({ c: list })(args));
    bridge.on("scan_category", () => ({ job_id: "job-1" }));
    bridge.on("get_volumes", () => []);
    controller.onScanCategory(summary("c", { file_count: 2 }));
    await controller.drill.open("c");
    controller.selection.toggleItem(list[0]!);

    await controller.scan.rescanCategory("c");
    expect(controller.state).toMatchObject({ scanning: true, rescanningCategory: "c", scanJobId: "job-1" });
    expect(controller.state.itemsByCategory.c).toBeUndefined();
    expect(controller.state.deselectedIds.size).toBe(0);
    expect(controller.state.drill.items).toEqual([]);

    list = items("c", 3);
    await controller.scan.onScanDone({
      duration_ms: 10,
      totals_by_tier: { safe: 0, rebuildable: 0, optional: 0, dangerous: 0 },
    });
    expect(controller.state.scanning).toBe(false);
    expect(controller.state.drill.items).toHaveLength(3);
    expect(controller.state.itemsByCategory.c).toHaveLength(3);
    expect(controller.state.toasts).toEqual([]);
  });
});
