// Our own small tool glyphs, each in its tool's colour, drawn on a 32 by 32 grid.
import type { ReactNode } from "react";

export const CURATED_ICONS: Record<string, string> = {
  pkg_npm: "npm",
  pkg_pnpm: "pnpm",
  pkg_yarn: "yarn",
  pkg_bun: "bun",
  deno_cache: "deno",
  pkg_pip: "python",
  pkg_uv: "uv",
  xcode_derived: "xcode",
  pkg_cocoapods: "cocoapods",
  ios_sim_unused: "simulator",
  gradle: "gradle",
  maven_cache: "maven",
  ivy_cache: "ivy",
  android_extra_avds: "avd",
  android_extra_images: "sdk",
  go_cache: "go",
  cargo_cache: "cargo",
  composer_cache: "composer",
  nuget_cache: "nuget",
  swiftpm_cache: "swiftpm",
  pkg_brew: "homebrew",
  docker_unused: "docker",
};

const plate = (fill: string, children: ReactNode) => (
  <>
    <rect x="2" y="2" width="28" height="28" rx="7" fill={fill} />
    {children}
  </>
);

const word = (label: string, fill = "#fff", size = 11) => (
  <text
    x="16"
    y="16"
    dy="0.36em"
    textAnchor="middle"
    fontFamily="ui-monospace, monospace"
    fontWeight="700"
    fontSize={size}
    fill={fill}
  >
    {label}
  </text>
);

const android = plate(
  "#3ddc84",
  <g fill="#0b2e1a">
    <path d="M9 19a7 7 0 0 1 14 0z" />
    <rect x="9" y="20" width="14" height="5" rx="1.5" />
    <circle cx="13" cy="16.5" r="1" fill="#3ddc84" />
    <circle cx="19" cy="16.5" r="1" fill="#3ddc84" />
    <path d="M11 11l1.6 2.4M21 11l-1.6 2.4" stroke="#0b2e1a" strokeWidth="1.4" strokeLinecap="round" />
  </g>,
);

const GLYPHS: Record<string, ReactNode> = {
  npm: plate("#cb3837", <path d="M9 22V10h14v12h-4V14h-3v8z" fill="#fff" />),
  pnpm: plate(
    "#f69220",
    <g fill="#fff">
      <rect x="8" y="8" width="4.5" height="4.5" />
      <rect x="13.75" y="8" width="4.5" height="4.5" />
      <rect x="19.5" y="8" width="4.5" height="4.5" />
      <rect x="19.5" y="13.75" width="4.5" height="4.5" />
      <rect x="8" y="19.5" width="4.5" height="4.5" fill="#4e4e4e" />
      <rect x="13.75" y="19.5" width="4.5" height="4.5" fill="#4e4e4e" />
      <rect x="19.5" y="19.5" width="4.5" height="4.5" fill="#4e4e4e" />
      <rect x="13.75" y="13.75" width="4.5" height="4.5" fill="#4e4e4e" />
    </g>,
  ),
  yarn: plate(
    "#2c8ebb",
    <g fill="none" stroke="#fff" strokeWidth="1.8" strokeLinecap="round">
      <circle cx="16" cy="16" r="8" />
      <path d="M10 12c4 1 8 4 10 9M9.5 17c3 0 6 2 7.5 6M13 8.5c2 3 6 5 10 5" />
    </g>,
  ),
  bun: plate(
    "#f5d9b0",
    <g>
      <ellipse cx="16" cy="18" rx="10" ry="7.5" fill="#fbf0df" stroke="#3b2a1a" strokeWidth="1.4" />
      <circle cx="12.5" cy="17.5" r="1.2" fill="#3b2a1a" />
      <circle cx="19.5" cy="17.5" r="1.2" fill="#3b2a1a" />
      <path d="M14.5 20.5q1.5 1.2 3 0" stroke="#3b2a1a" strokeWidth="1.2" fill="none" />
    </g>,
  ),
  deno: plate(
    "#1f2937",
    <g>
      <circle cx="16" cy="16" r="9" fill="#f8fafc" />
      <circle cx="18.5" cy="12.5" r="1.2" fill="#111827" />
      <path d="M12 24c0-4 1-7 5-7" stroke="#111827" strokeWidth="1.6" fill="none" />
    </g>,
  ),
  python: plate(
    "#1e3a5f",
    <g>
      <path
        d="M16 6c-5 0-5 2-5 4v3h6v1H9c-2 0-3 2-3 5s1 5 3 5h2v-3c0-2 2-4 4-4h5c2 0 3-1 3-3v-4c0-2-2-4-7-4z"
        fill="#4b8bbe"
      />
      <path
        d="M16 26c5 0 5-2 5-4v-3h-6v-1h8c2 0 3-2 3-5s-1-5-3-5h-2v3c0 2-2 4-4 4h-5c-2 0-3 1-3 3v4c0 2 2 4 7 4z"
        fill="#ffd43b"
      />
    </g>,
  ),
  uv: plate("#261230", word("uv", "#de5fe9", 13)),
  xcode: plate(
    "#1c7cf4",
    <g>
      <path d="M9 23l8-14" stroke="#fff" strokeWidth="2.4" strokeLinecap="round" />
      <path d="M15 11l8 12M11 17h11" stroke="#cfe3ff" strokeWidth="1.8" strokeLinecap="round" />
    </g>,
  ),
  cocoapods: plate(
    "#ee3322",
    <g fill="none" stroke="#fff" strokeWidth="2">
      <ellipse cx="16" cy="16" rx="8" ry="5.5" />
      <circle cx="16" cy="16" r="1.6" fill="#fff" />
    </g>,
  ),
  simulator: plate(
    "#64748b",
    <g>
      <rect x="11" y="6" width="10" height="20" rx="2.5" fill="#e2e8f0" />
      <rect x="12.5" y="8.5" width="7" height="13.5" rx="1" fill="#334155" />
      <circle cx="16" cy="24" r="0.9" fill="#334155" />
    </g>,
  ),
  gradle: plate(
    "#02303a",
    <path d="M7 21c0-6 5-10 11-9l2-2 3 2-2 3c2 2 2 5 1 8h-2v-3h-3v3h-3v-3h-3v3H8z" fill="#1ba8cb" />,
  ),
  maven: plate(
    "#c71a36",
    <g>
      <path d="M9 23c5-4 8-9 14-15" stroke="#f7a41d" strokeWidth="3" strokeLinecap="round" />
      <path d="M10 24c4-2 6-5 8-8" stroke="#fff" strokeWidth="1.2" />
    </g>,
  ),
  ivy: plate(
    "#2f7d32",
    <g fill="#c8e6c9">
      <path d="M16 25V12" stroke="#c8e6c9" strokeWidth="1.6" />
      <path d="M16 14c-4 0-6-3-6-6 4 0 6 2 6 6zM16 18c4 0 6-3 6-6-4 0-6 2-6 6z" />
    </g>,
  ),
  avd: android,
  sdk: android,
  android,
  go: plate("#00add8", word("GO", "#fff", 12)),
  cargo: plate(
    "#b7410e",
    <g fill="none" stroke="#fff" strokeWidth="1.8">
      <circle cx="16" cy="16" r="7" />
      <circle cx="16" cy="16" r="2.5" fill="#fff" />
      <path d="M16 6v3M16 23v3M6 16h3M23 16h3M9 9l2 2M21 21l2 2M23 9l-2 2M9 23l2-2" />
    </g>,
  ),
  composer: plate(
    "#885630",
    <g>
      <circle cx="16" cy="16" r="8" fill="#f3d99a" />
      <path d="M12 15h2M18 15h2M13 19.5q3 2 6 0" stroke="#4a2c14" strokeWidth="1.4" fill="none" strokeLinecap="round" />
    </g>,
  ),
  nuget: plate(
    "#004880",
    <g>
      <circle cx="11" cy="11" r="3" fill="#fff" />
      <rect x="13" y="13" width="11" height="11" rx="3.5" fill="#6ec4f3" />
    </g>,
  ),
  swiftpm: plate(
    "#f05138",
    <path
      d="M8 19c5 3 11 3 15-1 1 2 1 4 1 4-1-3-3-3-4-3-4 3-10 2-12 0zM12 10c3 3 6 5 10 7-4-1-8-3-10-7z"
      fill="#fff"
    />,
  ),
  homebrew: plate(
    "#fbb040",
    <g>
      <path d="M10 13h12l-1.5 11h-9z" fill="#2e2a24" />
      <path d="M12 11q2-3 4 0q2-3 4 0" stroke="#fff" strokeWidth="1.5" fill="none" />
    </g>,
  ),
  docker: plate(
    "#1d63ed",
    <g fill="#fff">
      <rect x="8" y="14" width="3.2" height="3" />
      <rect x="11.8" y="14" width="3.2" height="3" />
      <rect x="15.6" y="14" width="3.2" height="3" />
      <rect x="11.8" y="10.6" width="3.2" height="3" />
      <rect x="15.6" y="10.6" width="3.2" height="3" />
      <path d="M6 18h17c1 0 2-1 3-2 0 5-5 8-10 8-5 0-9-2-10-6z" />
    </g>,
  ),
  apple: plate(
    "#1f2937",
    <path
      d="M19 8c0 2-1.5 3.5-3 3.5 0-2 1.5-3.5 3-3.5zM16 12.5c1.5 0 2.5-1 4-1 2 0 3.5 1.5 3.5 1.5-3 2-2.5 6.5.5 7.5-1 2.5-2.5 4.5-4 4.5-1.2 0-2-.8-4-.8s-2.8.8-4 .8C9.5 25 7 20 7 16.5c0-3 2-5 4.5-5 1.5 0 3 1 4.5 1z"
      fill="#f1f5f9"
    />,
  ),
  package: plate(
    "#a16207",
    <g>
      <path d="M16 7l8 4v10l-8 4-8-4V11z" fill="#fde68a" />
      <path d="M8 11l8 4 8-4M16 15v10" stroke="#92400e" strokeWidth="1.3" fill="none" />
    </g>,
  ),
};

const CODE = plate(
  "#334155",
  <path
    d="M13 11l-5 5 5 5M19 11l5 5-5 5"
    stroke="#e2e8f0"
    strokeWidth="2"
    fill="none"
    strokeLinecap="round"
    strokeLinejoin="round"
  />,
);

export function ToolGlyph({ name, size = 32 }: { name: string; size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 32 32" aria-hidden="true" focusable="false" data-glyph={name}>
      {GLYPHS[name] ?? CODE}
    </svg>
  );
}

/** Line glyphs of the interface, drawn in the current text colour. */
const LINE_GLYPHS: Record<string, ReactNode> = {
  app: <path d="M7 7h7v7H7zM18 7h7v7h-7zM7 18h7v7H7zM18 18h7v7h-7z" />,
  folder: <path d="M5 10a2 2 0 0 1 2-2h6l2 2.5h10a2 2 0 0 1 2 2V23a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2z" />,
  trash: <path d="M7 10h18M13 10V7h6v3M9 10l1.2 15h11.6L23 10M14 14v7M18 14v7" />,
  magnifier: <path d="M14 21a7 7 0 1 0 0-14 7 7 0 0 0 0 14zM19 19l6 6" />,
  shield: <path d="M16 5l9 3.5V15c0 6-4 10-9 12-5-2-9-6-9-12V8.5z" />,
  sun: (
    <path d="M16 21a5 5 0 1 0 0-10 5 5 0 0 0 0 10zM16 4v3M16 25v3M4 16h3M25 16h3M7.5 7.5l2 2M22.5 22.5l2 2M24.5 7.5l-2 2M9.5 22.5l-2 2" />
  ),
  moon: <path d="M22 20A9 9 0 0 1 12 8a9 9 0 1 0 10 12z" />,
  eye: <path d="M4 16s4.5-8 12-8 12 8 12 8-4.5 8-12 8S4 16 4 16zM16 19.5a3.5 3.5 0 1 0 0-7 3.5 3.5 0 0 0 0 7z" />,
  refresh: <path d="M25 10a10 10 0 1 0 1 9M25 4v6h-6" />,
  expand: <path d="M10 13l6 6 6-6" />,
  home: <path d="M5 15l11-9 11 9M8 13v12h16V13" />,
  broom: <path d="M21 5l-6 10M10 15h10l2 11H8zM13 19v7M17 19v7" />,
  code: <path d="M12 10l-6 6 6 6M20 10l6 6-6 6" />,
  file: <path d="M9 5h10l6 6v16H9zM19 5v6h6" />,
  sliders: <path d="M6 9h8M20 9h6M6 16h3M15 16h11M6 23h12M24 23h2M17 6v6M12 13v6M21 20v6" />,
  lock: <path d="M9 14h14v11H9zM12 14v-3a4 4 0 0 1 8 0v3" />,
  chart: <path d="M6 26h20M9 22v-6M15 22V9M21 22v-9" />,
};

export function LineGlyph({ name, size = 18, className }: { name: string; size?: number; className?: string }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 32 32"
      aria-hidden="true"
      focusable="false"
      className={className}
      fill="none"
      stroke="currentColor"
      strokeWidth="2.2"
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      {LINE_GLYPHS[name]}
    </svg>
  );
}
