import { act, fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { CatalogItem } from "../../native/types";
import type { PageController } from "../../state/controller";
import { DAY_MS } from "../../state/reminders";
import {
  fileClass,
  fileCountTitle,
  fileLocation,
  headLine,
  nextSort,
  passesFilters,
  sortFiles,
  storageSegments,
  typeBadge,
  LARGE_FILES_DEFAULTS,
} from "../../state/largeFiles";
import type { FakeBridge } from "../../test/fakeBridge";
import { bootedBridge, mountPage } from "../../test/page";
import { item, pager, summary } from "../../test/fixtures";

const file = (n: number, fields: Partial<CatalogItem>) =>
  item("large_files", n, { tier: "optional", selected_by_default: false, ...fields });

describe("file classes, locations and badges", () => {
  it.each([
    ["/Users/x/Downloads/backup.tar.gz", "fs_tree", "archive", "downloads"],
    ["/Users/x/Movies/Trip.MOV", "fs_tree", "video", "movies"],
    ["/Users/x/Desktop/Installer.dmg", "fs_tree", "disk-image", "desktop"],
    ["/Users/x/Library/Developer/Xcode/Archives/a.xcarchive", "fs_tree", "developer", "library"],
    ["/Users/x/code/app/target/release/app", "fs_tree", "developer", "other"],
    ["/Users/x/Documents/node_modules.zip", "fs_tree", "archive", "documents"],
    ["/Users/x/Documents/report.pdf", "fs_tree", "other", "documents"],
    [null, "docker_image", "other", "other"],
  ] as const)("%s (%s) is %s in %s", (path, kind, cls, location) => {
    const entry = { path, logical_kind: kind };
    expect(fileClass(entry)).toBe(cls);
    expect(fileLocation(entry)).toBe(location);
  });

  it.each([
    ["backup.tar.gz", "archive", "GZ"],
    ["Makefile", "other", "FILE"],
    [".env", "other", "FILE"],
    ["trailing.", "other", "FILE"],
    ["clip", "video", "MOV"],
    ["bundle.sparsebundle", "other", "SPARS"],
  ] as const)("%s badges as %s", (name, cls, badge) => {
    expect(typeBadge(name, cls)).toBe(badge);
  });
});

describe("sort and filters", () => {
  const names = (list: CatalogItem[]) => list.map((entry) => entry.display_name);

  it("compares digits as numbers and ignores case and accents", () => {
    const list = [
      file(1, { display_name: "file10" }),
      file(2, { display_name: "File2" }),
      file(3, { display_name: "écho" }),
      file(4, { display_name: "Eagle" }),
      file(5, { display_name: "file1" }),
    ];
    expect(names(sortFiles(list, "name", "asc"))).toEqual(["Eagle", "écho", "file1", "File2", "file10"]);
    expect(names(sortFiles(list, "name", "desc"))).toEqual(["file10", "File2", "file1", "écho", "Eagle"]);
  });

  it.each(["asc", "desc"] as const)("keeps items without a time or a path last (%s)", (direction) => {
    const list = [
      file(1, { display_name: "none", mtime_ms: null, path: null }),
      file(2, { display_name: "old", mtime_ms: 1000, path: "/b/old" }),
      file(3, { display_name: "new", mtime_ms: 5000, path: "/a/new" }),
    ];
    expect(names(sortFiles(list, "modified", direction)).at(-1)).toBe("none");
    expect(names(sortFiles(list, "location", direction)).at(-1)).toBe("none");
    expect(names(sortFiles(list, "modified", direction)).slice(0, 2)).toEqual(
      direction === "asc" ? ["old", "new"] : ["new", "old"],
    );
  });

  it("breaks ties on the display name", () => {
    const list = [
      file(1, { display_name: "b", bytes: 5 }),
      file(2, { display_name: "a", bytes: 5 }),
      file(3, { display_name: "c", bytes: 9 }),
    ];
    expect(names(sortFiles(list, "size", "asc"))).toEqual(["a", "b", "c"]);
  });

  it.each([
    [{ sortKey: "size", sortDir: "desc" }, "size", { sortKey: "size", sortDir: "asc" }],
    [{ sortKey: "size", sortDir: "desc" }, "name", { sortKey: "name", sortDir: "asc" }],
    [{ sortKey: "name", sortDir: "asc" }, "location", { sortKey: "location", sortDir: "asc" }],
    [{ sortKey: "name", sortDir: "asc" }, "modified", { sortKey: "modified", sortDir: "desc" }],
  ] as const)("from %o choosing %s gives %o", (from, key, to) => {
    expect(nextSort(from, key)).toEqual(to);
  });

  it("the age filter leaves out items without a time", () => {
    const now = Date.parse("2027-06-01T00:00:00Z");
    const filters = { ...LARGE_FILES_DEFAULTS, minDays: 30 };
    expect(passesFilters(file(1, { mtime_ms: null }), filters, now)).toBe(false);
    expect(passesFilters(file(2, { mtime_ms: now - 30 * DAY_MS }), filters, now)).toBe(true);
    expect(passesFilters(file(3, { mtime_ms: now - 30 * DAY_MS + 1 }), filters, now)).toBe(false);
    expect(passesFilters(file(4, { mtime_ms: null }), LARGE_FILES_DEFAULTS, now)).toBe(true);
  });

  it.each([
    ["1.00 GB", 90, "Files at least 1.00 GB and not modified for 90 days."],
    ["100.0 MB", 0, "Files at least 100.0 MB, regardless of age."],
    [null, 365, "Files not modified for 365 days, regardless of size."],
    [null, 0, "All files found in the last scan, regardless of size or age."],
  ])("head line for %s and %d days", (size, days, line) => {
    expect(headLine(size, days)).toBe(line);
  });

  it.each([
    [1, "1 large file"],
    [2, "2 large files"],
    [12345, "12,345 large files"],
  ])("counts %d files as %s, grouped without a locale", (count, title) => {
    expect(fileCountTitle(count)).toBe(title);
  });

  it("gives every class with bytes a segment of at least 3 percent, in the bar's order", () => {
    const segments = storageSegments([
      file(1, { path: "/x/a.zip", bytes: 990 }),
      file(2, { path: "/x/b.iso", bytes: 10 }),
    ]);
    expect(segments.map((s) => [s.fileClass, s.share, s.width])).toEqual([
      ["disk-image", 1, 3],
      ["archive", 99, 99],
    ]);
  });
});

describe("Large Files view", () => {
  let bridge: FakeBridge;
  let controller: PageController;
  const files = [
    file(0, {
      display_name: "Movie.mov",
      path: "/Users/x/Movies/Movie.mov",
      bytes: 4_000_000_000,
      mtime_ms: 1_600_000_000_000,
    }),
    file(1, { display_name: "disk.iso", path: "/Users/x/Downloads/disk.iso", bytes: 700_000_000, mtime_ms: null }),
    file(2, { display_name: "notes.zip", path: null, bytes: 50_000_000, mtime_ms: 1_700_000_000_000 }),
  ];

  beforeEach(async () => {
    bridge = bootedBridge({ permission_setup_complete: false })
      .on("get_native_file_icon", () => {
        throw "no icon";
      })
      .on("list_category_items", pager({ large_files: files }))
      .on("reveal_path", () => null);
    controller = await mountPage(bridge);
  });

  async function arrive(selected: boolean) {
    await act(async () => {
      bridge.emit(
        "scan:category",
        summary("large_files", {
          tier: "optional",
          selected_by_default: selected,
          bytes: 4_750_000_000,
          file_count: 3,
        }),
      );
      controller.navigation.navigate("large-files");
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
  }

  // A row's button is named by what it shows: the file's name first, then its path, date and size.
  const rows = () => [...screen.getByRole("list", { name: "Files" }).querySelectorAll("button[aria-pressed]")];
  const fileNames = () => rows().map((row) => row.querySelector("[data-column=name] > :first-child")?.textContent);
  const row = (file: string) => screen.getByRole("button", { name: new RegExp(`^${file.replace(".", "\\.")} `) });

  it("lists every file, unticked when the category is off, with the head figures", async () => {
    await arrive(false);
    expect(screen.getByRole("heading", { name: "3 large files" })).toBeInTheDocument();
    expect(screen.getByText("0 selected")).toBeInTheDocument();
    expect(fileNames()).toEqual(["Movie.mov", "disk.iso", "notes.zip"]);
    expect(row("Movie.mov")).toHaveAccessibleName(/^Movie\.mov \/Users\/x\/Movies\/Movie\.mov .* 4\.00 GB$/);
    const all = screen.getByRole("checkbox", { name: "Select all visible files" });
    fireEvent.click(all);
    expect(screen.getByText("3 selected")).toBeInTheDocument();
    expect(screen.getByRole("checkbox", { name: "Deselect all visible files" })).toBeChecked();
    expect(screen.getByText("3 files selected")).toBeInTheDocument();
    expect(controller.state.categories.large_files?.selected).toBe(true);
  });

  it("sorts by the buttons, naming the state of each, and keeps missing times last", async () => {
    await arrive(true);
    expect(screen.getByRole("button", { name: "Sort by size, currently descending" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Sort by modified, not active" }));
    expect(screen.getByRole("button", { name: "Sort by modified, currently descending" })).toBeInTheDocument();
    expect(fileNames()).toEqual(["notes.zip", "Movie.mov", "disk.iso"]);
    fireEvent.click(screen.getByRole("button", { name: "Sort by modified, currently descending" }));
    expect(fileNames().at(-1)).toBe("disk.iso");
  });

  it("filters, shows the empty state for active filters, and keeps its state across navigation", async () => {
    await arrive(true);
    fireEvent.change(screen.getByLabelText("Size threshold"), { target: { value: "1000000000" } });
    expect(screen.getByText("Files at least 1.00 GB, regardless of age.")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "1 large file" })).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText("File type"), { target: { value: "archive" } });
    expect(screen.getByText("No large files")).toBeInTheDocument();
    expect(screen.getByText(/No scanned files match all active filters/)).toBeInTheDocument();
    await act(async () => controller.navigation.navigate("home"));
    await act(async () => controller.navigation.navigate("large-files"));
    expect(screen.getByLabelText("Size threshold")).toHaveValue("1000000000");
    expect(screen.getByLabelText("File type")).toHaveValue("archive");
    // Narrowed filters do not narrow what the review takes: every file not deselected.
    expect(screen.getByText("3 files selected")).toBeInTheDocument();
    bridge.on("preview_clean", () => ({
      bytes: 4_750_000_000,
      files: 3,
      warnings: [],
      confirm_token: "t",
      category_breakdown: [],
    }));
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Review cleanup" }));
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(bridge.callsOf("preview_clean")).toEqual([{ itemIds: ["large_files-0", "large_files-1", "large_files-2"] }]);
    expect(screen.getByRole("dialog", { name: "Review selected files" })).toBeInTheDocument();
  });

  it("previews the chosen file at 128 and reveals it", async () => {
    await arrive(true);
    const preview = screen.getByRole("complementary", { name: "Preview" });
    expect(within(preview).getByText("Movie.mov")).toBeInTheDocument();
    fireEvent.click(row("disk.iso"));
    expect(within(preview).getByText("700,000,000 bytes", { exact: false })).toBeInTheDocument();
    expect(within(preview).getByText("Disk images")).toBeInTheDocument();
    fireEvent.click(within(preview).getByRole("button", { name: "Reveal in Finder" }));
    await act(async () => {});
    // With the item's id: the native side acts on the bytes the scan found, not on this text.
    const iso = files[1]!;
    expect(bridge.callsOf("reveal_path")).toEqual([{ path: "/Users/x/Downloads/disk.iso", itemId: iso.id }]);
    expect(bridge.callsOf("get_native_file_icon")).toContainEqual({
      path: "/Users/x/Downloads/disk.iso",
      size: 128,
      itemId: iso.id,
    });
    const noPath = row("notes.zip").closest("li") as HTMLElement;
    expect(within(noPath).getByRole("button", { name: "Reveal in Finder: notes.zip" })).toBeDisabled();
    expect(within(noPath).getByText("Location unavailable")).toBeInTheDocument();
  });

  it("a failed reveal shows its text", async () => {
    bridge.on("reveal_path", () => {
      throw "This item is no longer available on disk";
    });
    await arrive(true);
    const movie = row("Movie.mov").closest("li") as HTMLElement;
    fireEvent.click(within(movie).getByRole("button", { name: "Reveal in Finder: Movie.mov" }));
    await act(async () => {});
    expect(controller.state.errorText).toBe("This item is no longer available on disk");
  });
});
