import { describe, expect, it } from "vitest";
import { summary } from "../test/fixtures";
import type { CategorySummary } from "../native/types";
import { markUnfinished, rowFromSummary, type Categories } from "./selection";
import { trashFigure } from "./trash";

const withTrash = (fields: Partial<CategorySummary> | null): Categories =>
  fields ? { trash: rowFromSummary(undefined, summary("trash", { measure_only: true, ...fields })) } : {};

describe("Trash figures", () => {
  it.each([
    ["no Trash category", null, "0 B", "Scan first to measure Trash", false],
    ["a Trash still scanning", { status: "scanning" as const }, "…", "Measuring Trash…", false],
    [
      "a locked Trash",
      { bytes: 0, file_count: 4, permission_error: true },
      "Needs access",
      "Full Disk Access needed to empty Trash",
      true,
    ],
    ["an empty Trash", { bytes: 0, file_count: 0 }, "0 B", "Trash is empty", false],
    ["a measured Trash", { bytes: 2_500_000, file_count: 1234 }, "2.5 MB", "Empty Trash · 2.5 MB · 1,234 items", true],
    [
      "a Trash counted but not sized",
      { bytes: 0, file_count: 7 },
      "7 items",
      "Empty Trash · Size unavailable · 7 items",
      true,
    ],
    ["a Trash of one item", { bytes: 0, file_count: 1 }, "1 item", "Empty Trash · Size unavailable · 1 item", true],
    // Out of time: the entries measured so far are no size for the Trash, and never "0 B".
    [
      "a Trash measured in part before its time ran out",
      { status: "partial" as const, bytes: 3_000, file_count: 20_009 },
      "20,009 items, not measured",
      "Empty Trash · Size not measured · 20,009 items",
      true,
    ],
    [
      "a Trash whose scan ran past its budget",
      { status: "error" as const, bytes: 0, file_count: 0 },
      "Not measured",
      "Empty Trash · Size not measured",
      true,
    ],
  ])("%s", (_name, fields, short, tooltip, hasContent) => {
    expect(trashFigure(withTrash(fields))).toEqual({ short, tooltip, hasContent });
  });

  it("a cancelled scan leaves the Trash not scanned", () => {
    const trash = { ...rowFromSummary(undefined, summary("trash", { status: "scanning", measure_only: true })) };
    expect(trashFigure(markUnfinished({ trash }))).toEqual({
      short: "Not scanned",
      tooltip: "The scan was cancelled before Trash was measured",
      hasContent: false,
    });
  });
});
