import { describe, expect, it } from "vitest";
import { isolatedName, visibleControls } from "./shownName";

describe("shown names", () => {
  it.each([
    ["invoice\u202efdp.mov", "invoice⟨U+202E⟩fdp.mov"],
    ["tab\there", "tab⟨U+0009⟩here"],
    ["nul\u0000bell\u0007", "nul⟨U+0000⟩bell⟨U+0007⟩"],
    ["c1\u0085and\u2066isolate\u2069", "c1⟨U+0085⟩and⟨U+2066⟩isolate⟨U+2069⟩"],
    ["bad\ufffd\ufffd.bin", "bad\ufffd\ufffd.bin"],
    ["שלום.txt", "שלום.txt"],
  ])("%j reads as %j", (name, shown) => {
    expect(visibleControls(name)).toBe(shown);
  });

  it("isolates a name set into running text", () => {
    expect(isolatedName("a\u202eb")).toBe("\u2068a⟨U+202E⟩b\u2069");
  });
});
