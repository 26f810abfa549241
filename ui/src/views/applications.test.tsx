import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { CatalogItem } from "../native/types";
import { applicationName, matchedLocations } from "../state/appLeftovers";
import { reviewLevel } from "../state/applications";
import type { PageController } from "../state/controller";
import type { FakeBridge } from "../test/fakeBridge";
import { item, pager, summary } from "../test/fixtures";
import { bootedBridge, mountPage } from "../test/page";

describe("reading an application item", () => {
  it.each([
    ["app_leftovers:/a/one\n/a/two\n\n/a/three", "/p", ["/a/one", "/a/two", "/a/three"]],
    ["app_leftovers:", "/p", ["/p"]],
    ["app_leftovers:\n\n", null, []],
    [null, "/p", ["/p"]],
    ["docker:prune", null, []],
  ])("action key %j with path %j matches %j", (actionKey, path, expected) => {
    expect(matchedLocations(item("app_leftovers", 0, { action_key: actionKey, path }))).toEqual(expected);
  });

  it.each([
    ["Slack (+ leftovers)", "Slack"],
    ["Slack   (+ LEFTOVERS)", "Slack"],
    ["Notes (+ leftovers) copy", "Notes (+ leftovers) copy"],
    ["Zoom", "Zoom"],
  ])("names %j as %j", (shown, name) => {
    expect(applicationName(item("app_leftovers", 0, { display_name: shown }))).toBe(name);
  });

  it.each([
    ["app_leftovers", "dangerous", "Verified", "high"],
    ["docker_unused", "rebuildable", "Safe to rebuild", "high"],
    ["ios_sim_unused", "safe", "Safe to rebuild", "high"],
    ["android_extra_avds", "dangerous", "Extra review", "low"],
    ["android_extra_avds", "optional", "Review", "medium"],
  ] as const)("%s in tier %s is %s", (category_id, tier, label, level) => {
    expect(reviewLevel({ category_id, tier })).toEqual({ label, level });
  });
});

describe("Applications view", () => {
  let bridge: FakeBridge;
  let controller: PageController;
  const eightPlaces = Array.from({ length: 8 }, (_, n) => `/Users/x/Library/Caches/com.chat.app${n}`).join("\n");
  const apps: CatalogItem[] = [
    item("app_leftovers", 0, {
      display_name: "Chat (+ leftovers)",
      path: "/Users/x/Library/Application Support/Chat",
      action_key: `app_leftovers:${eightPlaces}`,
      bytes: 3_000_000,
      file_count: 40,
      mtime_ms: Date.UTC(2027, 2, 1),
      tier: "optional",
    }),
    item("app_leftovers", 1, {
      display_name: "Editor",
      path: null,
      action_key: null,
      bytes: 1_000_000,
      tier: "optional",
    }),
  ];

  beforeEach(async () => {
    bridge = bootedBridge({ permission_setup_complete: false })
      .on("get_native_file_icon", () => "data:image/png;base64,AA==")
      .on("list_category_items", pager({ app_leftovers: apps }))
      .on("reveal_path", () => null);
    controller = await mountPage(bridge);
    await act(async () => {
      bridge.emit(
        "scan:category",
        summary("app_leftovers", { tier: "optional", bytes: 4_000_000, file_count: 2, selected_by_default: false }),
      );
      controller.navigation.navigate("applications");
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
  });

  it("shows the names without the suffix, the figures and the first row's locations", async () => {
    const table = screen.getByRole("region", { name: "Application support files" });
    expect(within(table).getByText("Chat")).toBeInTheDocument();
    expect(within(table).queryByText("Chat (+ leftovers)")).toBeNull();
    expect(within(table).getByText("Last changed", { exact: false })).toBeInTheDocument();
    expect(within(table).getByText("Review")).toBeInTheDocument();
    expect(screen.getByRole("region", { name: "Total size" })).toHaveTextContent("4.0 MBfrom 2 applications");
    const places = screen.getByRole("list", { name: "Matched locations of Chat" });
    expect(within(places).getAllByRole("button")).toHaveLength(6);
    expect(places).toHaveTextContent("+2 more locations shown in the cleanup preview");
    fireEvent.click(within(places).getAllByRole("button")[2] as HTMLElement);
    await act(async () => {});
    expect(bridge.callsOf("reveal_path")).toEqual([
      { path: "/Users/x/Library/Caches/com.chat.app2", itemId: apps[0]!.id },
    ]);
    const inspector = screen.getByRole("complementary", { name: "Inspector" });
    expect(within(inspector).getAllByRole("listitem")).toHaveLength(5);
    expect(within(inspector).getByText("40 matched items")).toBeInTheDocument();
  });

  it("a row without locations cannot be revealed; choosing the current row again clears the choice", async () => {
    const editorRow = screen.getByText("Editor").closest("li") as HTMLElement;
    expect(within(editorRow).getByRole("button", { name: "Reveal in Finder: Editor" })).toBeDisabled();
    fireEvent.click(within(editorRow).getByRole("button", { pressed: false }));
    const inspector = screen.getByRole("complementary", { name: "Inspector" });
    expect(within(inspector).getByText("No file location is available for this item.")).toBeInTheDocument();
    fireEvent.click(within(editorRow).getByRole("button", { pressed: true }));
    expect(within(inspector).getByRole("heading", { name: "Chat" })).toBeInTheDocument();
    await waitFor(() => expect(inspector.querySelector("img")).toHaveAttribute("src", "data:image/png;base64,AA=="));
  });

  it("arrives unticked, selects all, counts the selection and reviews exactly it", async () => {
    const bar = screen.getByRole("region", { name: "Selected applications" });
    expect(bar).toHaveTextContent("0 applications selected");
    expect(within(bar).getByRole("button", { name: "Review cleanup" })).toBeDisabled();
    fireEvent.click(screen.getByRole("checkbox", { name: "Select all application support files" }));
    expect(bar).toHaveTextContent("2 applications selected 4.0 MB");
    fireEvent.click(screen.getByRole("checkbox", { name: "Select Editor" }));
    expect(bar).toHaveTextContent("1 application selected 3.0 MB");
    expect(screen.getByRole("checkbox", { name: "Select all application support files" })).not.toBeChecked();
    expect(within(bar).getByRole("button", { name: "Review cleanup" })).toBeEnabled();
    bridge.on("preview_clean", () => ({
      bytes: 3_000_000,
      files: 40,
      warnings: [],
      confirm_token: "t",
      category_breakdown: [],
    }));
    await act(async () => {
      fireEvent.click(within(bar).getByRole("button", { name: "Review cleanup" }));
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(bridge.callsOf("preview_clean")).toEqual([{ itemIds: ["app_leftovers-0"] }]);
  });
});
