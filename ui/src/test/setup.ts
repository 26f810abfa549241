import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
import { installBridge } from "../native/bridge";

afterEach(() => {
  cleanup();
  installBridge(null);
});
