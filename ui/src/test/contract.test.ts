import { describe, expect, it } from "vitest";
import { installBridge } from "../native/bridge";
import * as commands from "../native/commands";
import { EVENTS } from "../native/events";
import { pickFolder } from "../native/folderPicker";
import * as shell from "../native/shell";
import { contractDocument, contractNames, eventDocumentName, replyDocumentName } from "./contract";
import typeChecks from "./contract.test-d.ts?raw";
import { FakeBridge } from "./fakeBridge";

/** A bridge answering every documented call with its document. */
function contractBridge(): FakeBridge {
  const bridge = new FakeBridge();
  for (const name of contractNames) {
    const [folder, base] = name.split("/") as [string, string];
    if (folder === "commands") bridge.on(base, () => contractDocument(name));
    if (folder === "shell" && !base.includes("@")) {
      const [facility, operation] = base.split(".") as [string, string];
      bridge.on(`plugin:${facility}|${operation}`, () => contractDocument(name));
    }
  }
  return bridge;
}

describe("the contract documents", () => {
  it("answer every call the page's wrappers make", async () => {
    const bridge = contractBridge();
    installBridge(bridge);
    const wrappers = [...Object.values(commands), ...Object.values(shell), pickFolder].filter(
      (value) => typeof value === "function",
    ) as ((...args: unknown[]) => Promise<unknown>)[];
    for (const wrapper of wrappers) await wrapper("x", "x", "x");
    installBridge(null);
    const called = new Set(bridge.calls.map((call) => call.cmd));
    expect(bridge.calls.length).toBeGreaterThanOrEqual(wrappers.length);
    for (const cmd of called) expect(contractNames).toContain(replyDocumentName(cmd));
  });

  it("hold every event the page listens to", () => {
    for (const event of Object.values(EVENTS)) expect(contractNames).toContain(eventDocumentName(event));
  });

  it("are each checked against the page's types", () => {
    for (const name of contractNames) {
      if (name !== "settings_limits") expect(typeChecks).toContain(`"../../../contract/${name}.json"`);
    }
  });
});
