import { describe, expect, it } from "vitest";
import { formatBytes, formatSeconds, formatShortDate, groupDigits, splitBytes } from "./format";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [-5, "0 B"],
    [999, "999 B"],
    [1000, "1.0 KB"],
    [999_999, "1000.0 KB"],
    [1_000_000, "1.0 MB"],
    [1_500_000_000, "1.50 GB"],
    [2_000_000_000_000_000, "2000.00 TB"],
  ])("%d bytes is %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it("splits value and unit at the space", () => {
    expect(splitBytes(1_500_000_000)).toEqual({ value: "1.50", unit: "GB" });
  });
});

describe("dates and durations", () => {
  it.each([[null], [undefined], [Number.NaN], [8.64e15 + 1]])("%s is Not available", (ms) => {
    expect(formatShortDate(ms)).toBe("Not available");
  });

  it("shows a real date with its year", () => {
    expect(formatShortDate(Date.UTC(2024, 0, 15, 12))).toMatch(/2024/);
  });

  it("prints seconds with one decimal", () => {
    expect(formatSeconds(12_345)).toBe("12.3");
  });
});

describe("digit grouping without a locale", () => {
  it.each([
    ["3145728", "3,145,728"],
    ["1000", "1,000"],
    ["999", "999"],
    ["3.145.728", "3.145.728"],
    ["3 145 728", "3 145 728"],
  ])("%j shows as %j", (text, shown) => {
    expect(groupDigits(text)).toBe(shown);
  });
});
