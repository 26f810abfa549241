import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
import { installBridge } from "../native/bridge";

afterEach(() => {
  cleanup();
  installBridge(null);
});

// jsdom lays nothing out; give elements a window-sized box so virtualised lists render rows.
Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 600 });
Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => 800 });
