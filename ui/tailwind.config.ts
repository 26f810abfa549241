import type { Config } from "tailwindcss";

// Colours come from the palette variables of src/styles.css so both themes share one class set;
// the channel form lets opacity modifiers (bg-accent/15) work.
export default {
  content: ["./index.html", "./src/**/*.{ts,tsx}"],
  theme: {
    extend: {
      colors: {
        page: "rgb(var(--bw-bg-rgb) / <alpha-value>)",
        panel: "rgb(var(--bw-panel-rgb) / <alpha-value>)",
        ink: "rgb(var(--bw-text-rgb) / <alpha-value>)",
        muted: "rgb(var(--bw-muted-rgb) / <alpha-value>)",
        accent: "rgb(var(--bw-accent-rgb) / <alpha-value>)",
        safe: "rgb(var(--bw-safe-rgb) / <alpha-value>)",
        rebuildable: "rgb(var(--bw-rebuildable-rgb) / <alpha-value>)",
        review: "rgb(var(--bw-review-rgb) / <alpha-value>)",
        danger: "rgb(var(--bw-danger-rgb) / <alpha-value>)",
        warning: "rgb(var(--bw-warning-rgb) / <alpha-value>)",
        line: "var(--bw-line)",
        "accent-fill": "rgb(var(--bw-accent-fill-rgb) / <alpha-value>)",
        "danger-fill": "rgb(var(--bw-danger-fill-rgb) / <alpha-value>)",
      },
      // Text in these colours takes its readable variant (src/styles.css); other uses keep the colour.
      textColor: {
        accent: "rgb(var(--bw-accent-text-rgb) / <alpha-value>)",
        safe: "rgb(var(--bw-safe-text-rgb) / <alpha-value>)",
        rebuildable: "rgb(var(--bw-rebuildable-text-rgb) / <alpha-value>)",
        review: "rgb(var(--bw-review-text-rgb) / <alpha-value>)",
        danger: "rgb(var(--bw-danger-text-rgb) / <alpha-value>)",
        warning: "rgb(var(--bw-warning-text-rgb) / <alpha-value>)",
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
