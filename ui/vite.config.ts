/// <reference types="vitest" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
// The support address is a setting of the release, kept with the other release values.
import release from "../app/config/release.json";

export default defineConfig({
  plugins: [react()],
  define: {
    __BW_SUPPORT_ADDRESS__: JSON.stringify(release.feedback.support_address),
  },
  // The shell serves the assets from the root of its own scheme.
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The content security policy allows no inline script, so no preload polyfill.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["src/test/setup.ts"],
    // The palette test reads the stylesheet's own text.
    css: { include: [/styles\.css/] },
    include: ["src/**/*.test.{ts,tsx}"],
    // The contract's type-level checks (*.test-d.ts) run through tsc with the other tests.
    typecheck: { enabled: true, include: ["src/**/*.test-d.ts"], tsconfig: "./tsconfig.json" },
    // Whole-page tests render the full frame; on a busy build machine 5 seconds is not enough.
    testTimeout: 20_000,
  },
});
