import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../App";
import { arcLength } from "../components/Dial";
import { SHORT_WINDOW } from "../components/useMediaQuery";
import { installBridge } from "../native/bridge";
import { PageController } from "../state/controller";
import { PSEUDO_ITEM_ID } from "../state/selection";
import { FakeBridge } from "../test/fakeBridge";
import { item, items, pager, summary } from "../test/fixtures";
import type { CategorySummary } from "../native/types";

let bridge: FakeBridge;
let controller: PageController;

beforeEach(() => {
  bridge = new FakeBridge()
    .on("get_app_version", () => "1.0.0")
    .on("get_lifetime_stats", () => ({
      lifetime_freed_bytes: 0,
      lifetime_cleans: 0,
      first_clean_at: null,
      last_clean_at: null,
    }))
    .on("get_volumes", () => [{ name: "Work", mount: "/", total_bytes: 1e12, used_bytes: 6e11, free_bytes: 4e11 }])
    .on("get_settings", () => ({ permission_setup_complete: false }))
    .on("get_notification_permission_status", () => "denied")
    .on("get_native_file_icon", () => "data:image/png;base64,AA==");
  installBridge(bridge);
  controller = new PageController();
});

async function show(view: "home" | "results", summaries: CategorySummary[]) {
  render(<App controller={controller} />);
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  // The rows' icons load once they show; let those replies land before the test looks.
  await act(async () => {
    controller.dialogs.close("first-scan");
    controller.finishSplash();
    for (const entry of summaries) bridge.emit("scan:category", entry);
    controller.navigation.navigate(view);
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

describe("dial", () => {
  it.each([
    [1, 100e9, 0.02],
    [50, 100, 0.5],
    [0, 100, 0],
  ])("bytes %d of %d draws %d of the circle", (bytes, sum, fraction) => {
    const circumference = 2 * Math.PI * 108;
    expect(arcLength(bytes, sum, 108)).toBeCloseTo(fraction * circumference, 6);
  });

  it("draws a 2% arc for a tier of 1 byte among 100 GB and names each arc", async () => {
    await show("home", [summary("big", { bytes: 100e9 }), summary("tiny", { tier: "rebuildable", bytes: 1 })]);
    const figure = screen.getByRole("figure", { name: "Reclaimable storage by tier" });
    const tiny = within(figure).getByRole("button", { name: "Rebuildable: 1 B" });
    const [length] = (tiny.getAttribute("stroke-dasharray") ?? "").split(" ").map(Number);
    expect(length).toBeCloseTo(0.02 * 2 * Math.PI * 86, 6);
    expect(within(figure).getByRole("button", { name: "Safe: 100.00 GB" })).toBeInTheDocument();
    expect(within(figure).queryByRole("button", { name: /^Review:/ })).toBeNull();
    expect(screen.getByRole("heading", { name: "100.00 GB ready to reclaim" })).toBeInTheDocument();
  });

  it("the centre follows the active tier and a click on an arc filters Cleanup", async () => {
    await show("home", [summary("a", { bytes: 750 }), summary("b", { tier: "optional", bytes: 250 })]);
    expect(screen.getByText("Preview only, nothing deleted")).toBeInTheDocument();
    const arc = screen.getByRole("button", { name: "Review: 250 B" });
    fireEvent.mouseEnter(arc);
    expect(screen.getByText("25% · Needs your decision")).toBeInTheDocument();
    fireEvent.click(arc);
    expect(controller.state.view).toBe("results");
    expect(controller.state.cleanup.tierFilter).toBe("optional");
  });

  it("a focused arc shows a focus ring, gone when focus leaves", async () => {
    await show("home", [summary("a", { bytes: 750 }), summary("b", { tier: "optional", bytes: 250 })]);
    const figure = screen.getByRole("figure", { name: "Reclaimable storage by tier" });
    const arc = within(figure).getByRole("button", { name: "Review: 250 B" });
    expect(figure.querySelector(".bw-arc-focus")).toBeNull();
    act(() => arc.focus());
    const ring = figure.querySelector(".bw-arc-focus") as SVGCircleElement;
    expect(ring.getAttribute("r")).toBe(arc.getAttribute("r"));
    expect(ring.getAttribute("stroke-dasharray")).toBe(arc.getAttribute("stroke-dasharray"));
    act(() => arc.blur());
    expect(figure.querySelector(".bw-arc-focus")).toBeNull();
  });
});

describe("overview", () => {
  it("a top opportunity opens Cleanup on its tier with its row current and focused", async () => {
    await show("home", [
      summary("npm", { display_name: "npm cache", bytes: 3000, rebuild_hint: "Downloaded again" }),
      summary("derived", { display_name: "Derived data", tier: "rebuildable", bytes: 9000 }),
      summary("trash", { display_name: "Trash", bytes: 99_000, measure_only: true }),
    ]);
    act(() => controller.navigation.setSearch("zzz"));
    const top = screen.getByRole("region", { name: "Top opportunities" });
    expect(
      within(top)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Derived dataStored locally on this Mac9.0 KB", "npm cacheDownloaded again3.0 KB"]);
    fireEvent.click(within(top).getByRole("button", { name: /Derived data/ }));
    expect(controller.state.view).toBe("results");
    expect(controller.state.cleanup).toMatchObject({
      search: "",
      tierFilter: "rebuildable",
      currentCategory: "derived",
    });
    await act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))));
    expect(document.activeElement?.textContent).toContain("Derived data");
  });
});

describe("overview Empty Trash", () => {
  it.each([
    ["no Trash measured", false, []],
    ["an empty Trash", false, [summary("trash", { bytes: 0, file_count: 0, measure_only: true })]],
    ["a Trash still measuring", false, [summary("trash", { status: "scanning", measure_only: true })]],
    ["a Trash with items", true, [summary("trash", { bytes: 0, file_count: 2, measure_only: true })]],
    [
      "a locked Trash",
      true,
      [summary("trash", { bytes: 0, file_count: 0, permission_error: true, measure_only: true })],
    ],
  ])("with %s the button is enabled: %s", async (_case, enabled, summaries) => {
    await show("home", summaries as CategorySummary[]);
    const button = screen.getByRole("button", { name: /^Empty Trash/ });
    if (enabled) expect(button).toBeEnabled();
    else expect(button).toBeDisabled();
  });
});

describe("cleanup view", () => {
  const scan = [
    summary("npm", {
      display_name: "npm cache",
      bytes: 3000,
      file_count: 30,
      rebuild_hint: "Downloaded again on install",
    }),
    summary("logs", { display_name: "User logs", bytes: 5000, file_count: 4 }),
    summary("derived", { display_name: "Derived data", tier: "rebuildable", bytes: 9000, file_count: 2 }),
    summary("dl", {
      display_name: "Old downloads",
      tier: "optional",
      bytes: 0,
      file_count: 0,
      selected_by_default: false,
    }),
    summary("trash", { display_name: "Trash", bytes: 7000, file_count: 3, measure_only: true }),
  ];

  it("lists categories in tier groups, sorted, with the summary strip and tier counts", async () => {
    await show("results", scan);
    const groups = screen
      .getAllByRole("region")
      .filter((region) => ["Safe", "Rebuildable", "Review"].includes(region.getAttribute("aria-label") ?? ""));
    expect(groups.map((group) => group.getAttribute("aria-label"))).toEqual(["Safe", "Rebuildable"]);
    const safeRows = within(groups[0]!).getAllByRole("checkbox", { name: /^Select (?!all)/ });
    expect(safeRows.map((box) => box.getAttribute("aria-label"))).toEqual(["Select User logs", "Select npm cache"]);
    expect(within(groups[0]!).getByText("8.0 KB across 34 items")).toBeInTheDocument();
    expect(screen.getByText("Downloaded again on install")).toBeInTheDocument();
    expect(screen.getByText(/reclaimable across/).textContent).toBe("17.0 KB reclaimable across 36 items");
    const filters = screen.getByRole("group", { name: "Filter cleanup results" });
    expect(
      within(filters)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["All 3", "Safe 2", "Rebuildable 1", "Review 0"]);

    fireEvent.change(screen.getByRole("combobox", { name: "Sort all cleanup categories by" }), {
      target: { value: "name" },
    });
    expect(
      within(groups[0]!)
        .getAllByRole("checkbox", { name: /^Select (?!all)/ })
        .map((b) => b.getAttribute("aria-label")),
    ).toEqual(["Select npm cache", "Select User logs"]);
    expect(screen.getByRole("button", { name: "Sort all categories descending" })).toHaveAttribute(
      "title",
      "Currently ascending. Switch to descending",
    );
  });

  it("shows a row that found nothing to offer when its scan tells what it left out", async () => {
    const announced = { status: "scanning" as const, bytes: 0, file_count: 0, rebuild_hint: "Own hint." };
    const note = "/h/.npm/_cacache belongs to another user, so it is not offered.";
    await show("results", [
      summary("npm", { display_name: "npm cache", ...announced }),
      summary("logs", { display_name: "User logs", ...announced }),
      summary("npm", { display_name: "npm cache", bytes: 0, file_count: 0, rebuild_hint: note }),
      summary("logs", { display_name: "User logs", bytes: 0, file_count: 0, rebuild_hint: "Own hint." }),
    ]);
    const rows = screen.getAllByRole("checkbox", { name: /^Select (?!all)/ });
    expect(rows.map((box) => box.getAttribute("aria-label"))).toEqual(["Select npm cache"]);
    expect(screen.getByText(note)).toHaveAttribute("title", note);
  });

  it.each([
    ["a search with no match", { search: "zzz" }, "No categories match"],
    ["a tier with nothing", { tierFilter: "optional" as const }, "No categories match"],
  ])("shows the empty state for %s", async (_name, change, title) => {
    await show("results", scan);
    act(() => controller.store.update((state) => ({ ...state, cleanup: { ...state.cleanup, ...change } })));
    expect(screen.getByText(title)).toBeInTheDocument();
  });

  it("shows 'No scan results yet' before any category arrived", async () => {
    await show("results", []);
    expect(screen.getByText("No scan results yet")).toBeInTheDocument();
    expect(screen.getByText("Start a scan to see what can be reclaimed.")).toBeInTheDocument();
  });

  it("the action bar shows the selection and a category checkbox unticks its items", async () => {
    bridge.on("list_category_items", pager({ logs: items("logs", 2) }));
    await show("results", scan);
    const bar = screen.getByRole("region", { name: "Selected cleanup actions" });
    expect(within(bar).getByText("17.0 KB")).toBeInTheDocument();
    expect(within(bar).getByText("36 exact items")).toBeInTheDocument();
    expect(document.getElementById("cleanup-action-host")).toContainElement(bar);

    await act(async () => {
      fireEvent.click(screen.getByRole("checkbox", { name: "Select User logs" }));
    });
    expect(screen.getByRole("checkbox", { name: "Select User logs" })).not.toBeChecked();
    expect(within(bar).getByText("12.0 KB")).toBeInTheDocument();
    expect(controller.state.deselectedIds.has("logs-0")).toBe(true);
    const group = screen.getByRole("checkbox", { name: "Select all Safe categories" });
    expect(group).toHaveAttribute("aria-checked", "mixed");
  });

  it("in a window too short for a bar below the view, the action bar ends the view's content", async () => {
    const short = (query: string) => ({
      matches: query === SHORT_WINDOW,
      addEventListener: () => {},
      removeEventListener: () => {},
    });
    vi.stubGlobal("matchMedia", short);
    try {
      await show("results", scan);
      const bar = screen.getByRole("region", { name: "Selected cleanup actions" });
      expect(screen.getByRole("main")).toContainElement(bar);
      expect(document.getElementById("cleanup-action-host")).toBeEmptyDOMElement();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("writes 1 item for a count of one in the strip, the group, the row, the action bar and the drill-down", async () => {
    bridge.on("list_category_items", pager({ logs: items("logs", 1) }));
    await show("results", [summary("logs", { display_name: "User logs", bytes: 100, file_count: 1 })]);
    expect(screen.getByText(/reclaimable across/).textContent).toBe("100 B reclaimable across 1 item");
    const group = screen.getByRole("region", { name: "Safe" });
    expect(within(group).getByText("100 B across 1 item")).toBeInTheDocument();
    expect(within(group).getByText("1 item")).toBeInTheDocument();
    expect(
      within(screen.getByRole("region", { name: "Selected cleanup actions" })).getByText("1 exact item"),
    ).toBeInTheDocument();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Preview exact items in User logs" }));
    });
    expect(
      within(screen.getByRole("dialog", { name: "User logs" })).getByText("100 B selected of 1 item"),
    ).toBeInTheDocument();
  });

  it("the Trash button shows the Trash's own figure, never a row", async () => {
    await show("results", scan);
    const button = screen.getByRole("button", { name: /^Empty Trash/ });
    expect(button).toHaveAttribute("title", "Empty Trash · 7.0 KB · 3 items");
    expect(screen.queryByRole("checkbox", { name: "Select Trash" })).toBeNull();
  });
});

describe("drill-down dialog", () => {
  it("lists the items, keeps the pseudo-item unticked and selects all visible", async () => {
    const pseudo = item("docker_unused", 9, {
      id: PSEUDO_ITEM_ID,
      path: null,
      bytes: 0,
      display_name: "Docker is not running",
      action_key: "docker:daemon_down",
    });
    const list = [
      item("docker_unused", 0, { bytes: 4000, display_name: "old image" }),
      pseudo,
      item("docker_unused", 1, { bytes: 1000, display_name: "other image" }),
    ];
    bridge.on("list_category_items", pager({ docker_unused: list }));
    await show("results", [summary("docker_unused", { display_name: "Docker", bytes: 5000, file_count: 3 })]);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Preview exact items in Docker" }));
    });
    const dialog = screen.getByRole("dialog", { name: "Docker" });
    expect(within(dialog).getByText("5.0 KB selected of 3 items")).toBeInTheDocument();
    const names = within(dialog)
      .getAllByRole("checkbox", { name: /^Select (?!all)/ })
      .map((b) => b.getAttribute("aria-label"));
    expect(names).toEqual(["Select old image", "Select other image", "Select Docker is not running"]);
    const pseudoBox = within(dialog).getByRole("checkbox", { name: "Select Docker is not running" });
    expect(pseudoBox).toBeDisabled();
    expect(pseudoBox).not.toBeChecked();
    expect(within(dialog).getByText("docker:daemon_down")).toBeInTheDocument();

    const all = within(dialog).getByRole("checkbox", { name: "Select all visible files" });
    fireEvent.click(all);
    expect(within(dialog).getByText("0 B selected of 3 items")).toBeInTheDocument();
    expect(controller.state.categories.docker_unused?.selected).toBe(false);
    fireEvent.click(all);
    expect(within(dialog).getByText("5.0 KB selected of 3 items")).toBeInTheDocument();

    fireEvent.change(within(dialog).getByRole("searchbox", { name: "Filter files" }), { target: { value: "  NOPE " } });
    expect(within(dialog).getByText("No files match “NOPE”.")).toBeInTheDocument();
  });

  it("renders only a window of a 100,000-item category", async () => {
    bridge.on("list_category_items", pager({ huge: items("huge", 100_000) }));
    await show("results", [summary("huge", { display_name: "Huge", file_count: 100_000 })]);
    await act(() => controller.drill.open("huge"));
    const dialog = screen.getByRole("dialog", { name: "Huge" });
    expect(bridge.callsOf("list_category_items").filter((call) => call.limit === 2000)).toHaveLength(50);
    expect(within(dialog).getByText(/selected of 100,000 items/)).toBeInTheDocument();
    const rows = within(dialog).getAllByRole("checkbox", { name: /^Select (?!all)/ });
    expect(rows.length).toBeGreaterThan(5);
    expect(rows.length).toBeLessThan(60);
  });

  it("sorts by name and size, flipping the active key", async () => {
    bridge.on(
      "list_category_items",
      pager({
        c: [
          item("c", 0, { display_name: "b", bytes: 1 }),
          item("c", 1, { display_name: "a", bytes: 5 }),
          item("c", 2, { display_name: "c", bytes: 3 }),
        ],
      }),
    );
    await show("results", [summary("c", { display_name: "Cat", file_count: 3 })]);
    await act(() => controller.drill.open("c"));
    const dialog = screen.getByRole("dialog", { name: "Cat" });
    const order = () =>
      within(dialog)
        .getAllByRole("checkbox", { name: /^Select (?!all)/ })
        .map((b) => b.getAttribute("aria-label"));
    expect(order()).toEqual(["Select a", "Select c", "Select b"]);
    expect(within(dialog).getByRole("button", { name: "Size ↓" })).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole("button", { name: "Name" }));
    expect(order()).toEqual(["Select a", "Select b", "Select c"]);
    fireEvent.click(within(dialog).getByRole("button", { name: "Name ↑" }));
    expect(order()).toEqual(["Select c", "Select b", "Select a"]);
  });

  it("a list that failed to load is not told as a category with nothing to clean", async () => {
    bridge.on("list_category_items", () => {
      throw "category not found in catalog";
    });
    await show("results", [summary("c", { display_name: "Cat", file_count: 3 })]);
    await act(() => controller.drill.open("c"));
    const dialog = screen.getByRole("dialog", { name: "Cat" });
    expect(screen.getByRole("alert")).toHaveTextContent("category not found in catalog");
    expect(dialog).toHaveTextContent("Could not load this file list.");
    expect(dialog).not.toHaveTextContent("Nothing to clean in this category.");
  });

  it("says what it knows of a category rescanned or never measured, not that it holds nothing", async () => {
    const lists = { c: [item("c", 0)] };
    bridge.on("list_category_items", pager(lists)).on("scan_category", () => ({ job_id: "rescan-1" }));
    await show("results", [summary("c", { display_name: "Cat" })]);
    await act(() => controller.drill.open("c"));
    const dialog = screen.getByRole("dialog", { name: "Cat" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Rescan category" }));
    act(() => bridge.emit("scan:category", summary("c", { display_name: "Cat", status: "scanning" })));
    expect(dialog).toHaveTextContent("Refreshing this category with the latest files on your Mac.");
    expect(dialog).not.toHaveTextContent("Nothing to clean in this category.");

    // Past its time budget the category keeps no item.
    lists.c = [];
    await act(async () => {
      bridge.emit("scan:category", summary("c", { display_name: "Cat", status: "error", bytes: 0, file_count: 0 }));
      bridge.emit("scan:done", {
        duration_ms: 60_000,
        totals_by_tier: { safe: 0, rebuildable: 0, optional: 0, dangerous: 0 },
      });
    });
    expect(dialog).toHaveTextContent("Ran out of time before anything was measured.");
    expect(dialog).not.toHaveTextContent("Nothing to clean in this category.");
  });

  it("while one item rescans, only the other items' rescans wait", async () => {
    let finish: (reply: unknown) => void = () => {};
    bridge
      .on(
        "list_category_items",
        pager({ c: [item("c", 0, { display_name: "first" }), item("c", 1, { display_name: "second" })] }),
      )
      .on("scan_item", () => new Promise((resolve) => (finish = resolve)));
    await show("results", [summary("c", { display_name: "Cat", file_count: 2 })]);
    await act(() => controller.drill.open("c"));
    const dialog = screen.getByRole("dialog", { name: "Cat" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Rescan only first" }));
    const own = within(dialog).getByRole("button", { name: "Rescan only first" });
    expect(own).toBeEnabled();
    expect(own.querySelector(".bw-spin")).not.toBeNull();
    expect(within(dialog).getByRole("button", { name: "Rescan only second" })).toBeDisabled();
    expect(within(dialog).getByRole("button", { name: "Rescan category" })).toBeDisabled();
    await act(async () => {
      finish({
        category_id: "c",
        item: item("c", 0, { display_name: "first", bytes: 5 }),
        category_bytes: 205,
        category_file_count: 2,
        category_mtime_ms: null,
      });
    });
    expect(within(dialog).getByRole("button", { name: "Rescan only second" })).toBeEnabled();
    expect(within(dialog).getByRole("button", { name: "Rescan only first" }).querySelector(".bw-spin")).toBeNull();
  });

  it("offers expansion only for folders of several files and disables rescans without a path", async () => {
    bridge.on(
      "list_category_items",
      pager({
        c: [
          item("c", 0, { display_name: "folder", file_count: 4 }),
          item("c", 1, { display_name: "logical", path: null, action_key: "brew cleanup" }),
        ],
      }),
    );
    await show("results", [summary("c", { display_name: "Cat", file_count: 5 })]);
    await act(() => controller.drill.open("c"));
    const dialog = screen.getByRole("dialog", { name: "Cat" });
    expect(within(dialog).getByRole("button", { name: "Show sub-items in folder" })).toBeEnabled();
    expect(within(dialog).queryByRole("button", { name: "Show sub-items in logical" })).toBeNull();
    const logical = within(dialog).getByRole("button", { name: "Rescan only logical" });
    expect(logical).toBeDisabled();
    expect(logical).toHaveAttribute("title", "Logical items are rescanned with their category");
  });
});
