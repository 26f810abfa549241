import type { Config } from "tailwindcss";

// Colours come from the palette variables of src/styles.css so both themes share one class set.
export default {
  content: ["./index.html", "./src/**/*.{ts,tsx}"],
  theme: {
    extend: {
      colors: {
        page: "var(--bw-bg)",
        panel: "var(--bw-panel)",
        ink: "var(--bw-text)",
        muted: "var(--bw-muted)",
        accent: "var(--bw-accent)",
        safe: "var(--bw-safe)",
        rebuildable: "var(--bw-rebuildable)",
        review: "var(--bw-review)",
        danger: "var(--bw-danger)",
        warning: "var(--bw-warning)",
        line: "var(--bw-line)",
      },
      fontFamily: {
        ui: "var(--bw-font-ui)",
        mono: "var(--bw-font-mono)",
        brand: "var(--bw-font-brand)",
      },
    },
  },
  plugins: [],
} satisfies Config;
