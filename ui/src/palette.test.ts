// Every text of the page against the background it sits on, in both themes, with the colours the
// stylesheet gives the Tailwind classes the page uses (WCAG 2 contrast: 4.5:1, 3:1 for large text).
import { describe, expect, it } from "vitest";
import tailwind from "../tailwind.config";
import styles from "./styles.css?raw";

type Theme = "dark" | "light";
type Rgba = [number, number, number, number];

/** The custom properties of a rule, by name. */
function properties(selector: string): Map<string, string> {
  const start = styles.indexOf(`${selector} {`);
  if (start < 0) throw new Error(`no rule ${selector}`);
  const body = styles.slice(start, styles.indexOf("}", start));
  return new Map(
    [...body.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((match) => [match[1] as string, (match[2] as string).trim()]),
  );
}

const THEMES: Record<Theme, Map<string, string>> = {
  dark: properties(":root"),
  light: new Map([...properties(":root"), ...properties(':root[data-theme="light"]')]),
};

function variable(theme: Theme, name: string): string {
  const value = THEMES[theme].get(name);
  if (value === undefined) throw new Error(`no ${name} in the ${theme} theme`);
  return value;
}

function channels(theme: Theme, name: string): [number, number, number] {
  const parts = variable(theme, name).split(/\s+/).map(Number);
  if (parts.length !== 3 || parts.some((part) => !Number.isFinite(part))) throw new Error(`${name} is not r g b`);
  return parts as [number, number, number];
}

const extend = tailwind.theme.extend as unknown as {
  colors: Record<string, string>;
  textColor: Record<string, string>;
};

/** The colour a class such as "text-warning" or "bg-danger/10" gives, as the page's Tailwind build resolves it. */
function classColour(theme: Theme, cls: string): Rgba {
  const match = /^(text|bg)-([\w-]+?)(?:\/(\d+))?$/.exec(cls);
  if (!match) throw new Error(`not a colour class: ${cls}`);
  const [, kind, name, percent] = match as unknown as [string, string, string, string | undefined];
  const alpha = percent === undefined ? 1 : Number(percent) / 100;
  if (name === "white") {
    // The light theme turns the white washes into ink washes (src/styles.css).
    const override = new RegExp(
      `data-theme="light"\\] \\.bg-white\\\\/${percent} \\{ background-color: rgba\\(([^)]+)\\)`,
    ).exec(styles);
    if (kind === "bg" && theme === "light" && override) {
      const [r, g, b, a] = (override[1] as string).split(",").map(Number) as Rgba;
      return [r, g, b, a];
    }
    return [255, 255, 255, alpha];
  }
  const source = (kind === "text" ? extend.textColor[name] : undefined) ?? extend.colors[name];
  const property = source && /var\((--[\w-]+-rgb)\)/.exec(source)?.[1];
  if (!property) throw new Error(`${cls} has no palette colour`);
  return [...channels(theme, property), alpha];
}

const over = (top: Rgba, below: Rgba): Rgba => {
  const a = top[3];
  return [0, 1, 2].map((i) => (top[i] as number) * a + (below[i] as number) * (1 - a)).concat(1) as Rgba;
};

const luminance = ([r, g, b]: Rgba) => {
  const linear = (c: number) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
};

/** The ratio of a text class over a stack of background classes, lowest first. */
export function contrast(theme: Theme, text: string, backgrounds: readonly string[]): number {
  const ground = backgrounds.map((cls) => classColour(theme, cls)).reduce((below, top) => over(top, below));
  const ink = over(classColour(theme, text), ground);
  const [light, dark] = [luminance(ink), luminance(ground)].sort((a, b) => b - a) as [number, number];
  return (light + 0.05) / (dark + 0.05);
}

// Where each text colour is written. The base of every stack is the page or a panel (cards,
// dialogs, toasts, the action bars); tints and washes lie over it.
const ON_PAGE_AND_PANELS = [["bg-page"], ["bg-panel"]];
const PAIRS: { text: string; on: string[][]; large?: boolean; where: string }[] = [
  {
    text: "text-ink",
    on: [
      ...ON_PAGE_AND_PANELS,
      ["bg-panel", "bg-accent/10"],
      ["bg-panel", "bg-accent/20"],
      ["bg-panel", "bg-white/10"],
    ],
    where: "body text, current rows, step numbers, hovered buttons",
  },
  {
    text: "text-muted",
    on: [
      ...ON_PAGE_AND_PANELS,
      ["bg-panel", "bg-page/40"],
      ["bg-panel", "bg-accent/10"],
      ["bg-panel", "bg-white/5"],
      ["bg-page", "bg-white/5"],
    ],
    where: "secondary text, switch rows, current rows, filter buttons",
  },
  {
    text: "text-white",
    on: [["bg-accent-fill"], ["bg-danger-fill"]],
    where: "main and danger buttons, the active filter, badges",
  },
  {
    text: "text-warning",
    on: [["bg-panel", "bg-warning/10"], ["bg-page", "bg-warning/10"], ["bg-panel"]],
    where: "review warnings, the access notice, skipped counts",
  },
  {
    text: "text-danger",
    on: [["bg-panel", "bg-danger/10"], ["bg-page", "bg-danger/10"], ["bg-panel", "bg-danger/20"], ["bg-panel"]],
    where: "error notices, danger notes and buttons, dialog titles",
  },
  { text: "text-danger/90", on: [["bg-panel"]], where: "the Empty Trash warning" },
  {
    text: "text-safe",
    on: [["bg-page", "bg-safe/15"], ["bg-panel", "bg-safe/15"], ["bg-panel"]],
    where: "the reclaimed button, Local only, review levels",
  },
  { text: "text-review", on: [["bg-panel"], ["bg-panel", "bg-accent/10"]], where: "review levels" },
  { text: "text-accent", on: ON_PAGE_AND_PANELS, where: "glyphs in the accent colour" },
];

describe("the palette's contrast", () => {
  for (const theme of ["dark", "light"] as const) {
    for (const { text, on, large, where } of PAIRS) {
      it.each(on.map((stack) => [stack.join(" + ")]))(`${theme}: ${text} (${where}) over %s`, (stack) => {
        const ratio = contrast(theme, text, stack.split(" + "));
        expect(ratio, `${ratio.toFixed(2)}:1`).toBeGreaterThanOrEqual(large ? 3 : 4.5);
      });
    }
  }

  it("measures the light warning text the page used to show at 1.79:1", () => {
    // The warning colour itself as text: what the readable variant replaced.
    const before = contrast("light", "bg-warning", ["bg-panel", "bg-warning/10"]);
    expect(before).toBeCloseTo(1.79, 2);
  });

  it("knows every text colour the page writes", () => {
    const sources = import.meta.glob(["./**/*.tsx", "./**/*.ts", "!./**/*.test.*", "./styles.css"], {
      query: "?raw",
      import: "default",
      eager: true,
    }) as Record<string, string>;
    const colours = new Set(Object.keys(extend.colors).concat("white"));
    const used = new Set<string>();
    for (const text of Object.values(sources))
      for (const match of text.matchAll(/(?<![\w-])text-([a-z-]+)(\/\d+)?(?![\w-])/g))
        if (colours.has(match[1] as string)) used.add(`text-${match[1]}${match[2] ?? ""}`);
    expect([...used].sort()).toEqual([...new Set(PAIRS.map((pair) => pair.text))].sort());
  });
});
