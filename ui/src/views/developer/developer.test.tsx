import { act, fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { CategorySummary } from "../../native/types";
import type { PageController } from "../../state/controller";
import type { FakeBridge } from "../../test/fakeBridge";
import { bootedBridge, mountPage } from "../../test/page";
import { item, items, pager, summary } from "../../test/fixtures";
import { DEVELOPER_CATEGORY_IDS, DEVELOPER_EXPLANATIONS } from "./catalog";

let bridge: FakeBridge;
let controller: PageController;

beforeEach(async () => {
  bridge = bootedBridge({ permission_setup_complete: false }).on(
    "list_category_items",
    pager({ pkg_npm: items("pkg_npm", 3), pkg_yarn: items("pkg_yarn", 2) }),
  );
  controller = await mountPage(bridge);
});

async function show(summaries: CategorySummary[]) {
  await act(async () => {
    for (const entry of summaries) bridge.emit("scan:category", entry);
    controller.navigation.navigate("developer");
  });
}

const fixture = () => [
  summary("pkg_npm", { display_name: "npm cache", bytes: 3000, file_count: 3, mtime_ms: Date.UTC(2027, 0, 5) }),
  summary("pkg_yarn", {
    display_name: "Yarn cache",
    bytes: 9000,
    file_count: 2,
    rebuild_hint: "Yarn fetches it again.",
  }),
  summary("pkg_bun", { display_name: "Bun cache", bytes: 0, file_count: 0 }),
  summary("pkg_pip", { display_name: "pip cache", bytes: 0, file_count: 0 }),
  summary("docker_unused", {
    display_name: "Docker data",
    tier: "rebuildable",
    bytes: 500,
    measure_only: true,
    selected_by_default: false,
  }),
  summary("user_caches", { display_name: "User caches", bytes: 99_000 }),
];

describe("developer catalog", () => {
  it("explains every category of its groups, and only those", () => {
    expect([...DEVELOPER_CATEGORY_IDS].sort()).toEqual(Object.keys(DEVELOPER_EXPLANATIONS).sort());
    expect(DEVELOPER_CATEGORY_IDS.size).toBe(22);
  });
});

describe("Developer view", () => {
  it("shows only categories with bytes, hides empty groups and sorts the rows", async () => {
    await show(fixture());
    const web = screen.getByRole("region", { name: "JavaScript and web tooling" });
    // A row's button is named by what it shows, the category's name first.
    const rowNames = () =>
      [...web.querySelectorAll("button[aria-pressed]")].map(
        (button) => button.querySelector("span.font-medium")?.textContent,
      );
    expect(rowNames()).toEqual(["Yarn cache", "npm cache"]);
    expect(within(web).getByText("2 categories")).toBeInTheDocument();
    expect(screen.queryByRole("region", { name: "Python tooling" })).toBeNull();
    expect(screen.queryByText("User caches")).toBeNull();
    expect(screen.getByRole("region", { name: "Containers" })).toHaveTextContent("1 category");

    fireEvent.change(screen.getByRole("combobox", { name: "Sort developer items by" }), { target: { value: "name" } });
    expect(rowNames()).toEqual(["npm cache", "Yarn cache"]);
    fireEvent.click(screen.getByRole("button", { name: "Sort developer items descending" }));
    expect(rowNames()).toEqual(["Yarn cache", "npm cache"]);
    expect(screen.getByRole("button", { name: "Sort developer items ascending" })).toBeInTheDocument();
  });

  it("the inspector follows the chosen row with its three sections and facts", async () => {
    await show(fixture());
    const inspector = screen.getByRole("complementary", { name: "Inspector" });
    // The first row shown is current until the user chooses one.
    expect(within(inspector).getByRole("heading", { name: "Yarn cache" })).toBeInTheDocument();
    expect(within(inspector).getByText("Yarn fetches it again.")).toBeInTheDocument();
    expect(within(inspector).getByText("Unavailable")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: /^npm cache / }));
    expect(within(inspector).getByRole("heading", { name: "npm cache" })).toBeInTheDocument();
    expect(within(inspector).getByText(DEVELOPER_EXPLANATIONS.pkg_npm?.what as string)).toBeInTheDocument();
    expect(
      within(inspector).getByText("This is cached or generated data. Your projects and source files are not included."),
    ).toBeInTheDocument();
    expect(within(inspector).getAllByText("3 items")).not.toHaveLength(0);
    fireEvent.click(within(inspector).getByRole("button", { name: "Preview exact items" }));
    expect(controller.state.drill.categoryId).toBe("pkg_npm");
    const drill = screen.getByRole("dialog", { name: "npm cache" });
    expect(await within(drill).findByText("600 B selected of 3 items")).toBeInTheDocument();
  });

  it("group and overall checkboxes pass over measure-only rows; the bar counts developer categories only", async () => {
    await show(fixture());
    const containers = screen.getByRole("region", { name: "Containers" });
    expect(within(containers).getByRole("checkbox", { name: "Select Docker data" })).toBeDisabled();
    expect(within(containers).getByRole("checkbox", { name: "Select all items in Containers" })).toBeDisabled();
    const bar = screen.getByRole("region", { name: "Selected developer items" });
    // Selected by default: npm (3 items) and Yarn (2); User caches is not a developer category.
    expect(bar).toHaveTextContent("5 items selected");
    const all = screen.getByRole("checkbox", { name: "Select all developer items" });
    expect(all).toBeChecked();
    await act(async () => {
      fireEvent.click(all);
    });
    expect(controller.state.categories.pkg_npm?.selected).toBe(false);
    expect(controller.state.categories.user_caches?.selected).toBe(true);
    expect(within(bar).getByRole("button", { name: "Review cleanup" })).toBeDisabled();
    await act(async () => {
      fireEvent.click(screen.getByRole("checkbox", { name: "Select npm cache" }));
    });
    expect(bar).toHaveTextContent("3 items selected");
    expect(screen.getByRole("checkbox", { name: "Select all developer items" })).toHaveAttribute(
      "aria-checked",
      "mixed",
    );
  });

  it("reviews only the developer categories' selection", async () => {
    bridge.on("preview_clean", (args) => ({
      bytes: 1,
      files: (args.itemIds as string[]).length,
      warnings: [],
      confirm_token: "t",
      category_breakdown: [],
    }));
    await show(fixture());
    const bar = screen.getByRole("region", { name: "Selected developer items" });
    await act(async () => {
      fireEvent.click(within(bar).getByRole("button", { name: "Review cleanup" }));
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    const [call] = bridge.callsOf("preview_clean");
    expect(call?.itemIds).toEqual(["pkg_npm-0", "pkg_npm-1", "pkg_npm-2", "pkg_yarn-0", "pkg_yarn-1"]);
  });

  it("without developer data says so", async () => {
    await show([summary("user_caches", { bytes: 5 })]);
    expect(screen.getByText("No matching items found")).toBeInTheDocument();
    expect(screen.getByText("Run a new scan to discover developer caches on this Mac.")).toBeInTheDocument();
  });
});

describe("where a category was found", () => {
  it("the pip row and inspector show the folder the scan found, not the tool's default place", async () => {
    bridge.on(
      "list_category_items",
      pager({
        pkg_pip: [item("pkg_pip", 0, { path: "/home/u/.cache/pip", display_name: "pip" })],
        go_cache: [
          item("go_cache", 0, { path: "/home/u/.cache/go-build" }),
          item("go_cache", 1, { path: "/home/u/go/pkg/mod" }),
        ],
        xcode_derived: items("xcode_derived", 12),
      }),
    );
    await show([
      summary("pkg_pip", { display_name: "pip Cache", bytes: 5000 }),
      summary("go_cache", { display_name: "Go caches", bytes: 4000, file_count: 2 }),
      summary("xcode_derived", { display_name: "DerivedData", tier: "rebuildable", bytes: 9000, file_count: 12 }),
      summary("docker_unused", { display_name: "Docker data", tier: "optional", bytes: 500 }),
    ]);
    await act(async () => {});
    const row = (name: string) => screen.getByRole("button", { name: new RegExp(`^${name} `) });
    expect(row("pip Cache")).toHaveTextContent("/home/u/.cache/pip");
    expect(row("pip Cache")).not.toHaveTextContent("~/Library/Caches/pip");
    expect(row("Go caches")).toHaveTextContent("/home/u/.cache/go-build + /home/u/go/pkg/mod");
    expect(row("DerivedData")).toHaveTextContent("/home/u/xcode_derived");
    // A tool's own action has no folder: its default text stays.
    expect(row("Docker data")).toHaveTextContent("Docker Engine");

    fireEvent.click(row("pip Cache"));
    const inspector = screen.getByRole("complementary", { name: "Inspector" });
    expect(within(inspector).getAllByText("/home/u/.cache/pip")).toHaveLength(2);
    // The row's eye button says which row it previews.
    fireEvent.click(screen.getByRole("button", { name: "Preview pip Cache" }));
    expect(controller.state.drill.categoryId).toBe("pkg_pip");
  });
});
