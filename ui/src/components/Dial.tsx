// The tier dial: three concentric arcs over faint tracks, ticks, and the centre read-out.
import { useState } from "react";
import { splitBytes } from "../format/format";
import type { TierBytes } from "../state/selection";

type DialTier = "safe" | "rebuildable" | "optional";

const RINGS: {
  tier: DialTier;
  label: string;
  radius: number;
  stroke: number;
  description: string;
  spot: { top: string; left: string };
}[] = [
  {
    tier: "safe",
    label: "Safe",
    radius: 108,
    stroke: 14,
    description: "Caches, logs & temp data",
    spot: { top: "2%", left: "68%" },
  },
  {
    tier: "rebuildable",
    label: "Rebuildable",
    radius: 86,
    stroke: 12,
    description: "Apps can regenerate this",
    spot: { top: "9%", left: "-6%" },
  },
  {
    tier: "optional",
    label: "Review",
    radius: 64,
    stroke: 10,
    description: "Needs your decision",
    spot: { top: "86%", left: "-4%" },
  },
];

const CENTRE = 140;
const MIN_ARC_FRACTION = 0.02;

/** Arc length: at least 2% of the circle for any tier that holds bytes; none for 0 bytes. */
export function arcLength(bytes: number, sum: number, radius: number): number {
  if (bytes <= 0) return 0;
  const circumference = 2 * Math.PI * radius;
  const share = sum > 0 ? bytes / sum : 0;
  return Math.max(MIN_ARC_FRACTION * circumference, share * circumference);
}

function ticks() {
  const lines = [];
  for (let i = 0; i < 72; i += 1) {
    const angle = (i * 5 * Math.PI) / 180;
    const length = i % 6 === 0 ? 10 : 5;
    const outer = 132;
    const inner = outer - length;
    lines.push(
      <line
        key={i}
        x1={CENTRE + outer * Math.sin(angle)}
        y1={CENTRE - outer * Math.cos(angle)}
        x2={CENTRE + inner * Math.sin(angle)}
        y2={CENTRE - inner * Math.cos(angle)}
        className={i % 6 === 0 ? "bw-tick bw-tick-major" : "bw-tick"}
      />,
    );
  }
  return lines;
}

export function Dial({
  totals,
  scanning,
  onChooseTier,
}: {
  totals: TierBytes;
  scanning: boolean;
  onChooseTier: (tier: DialTier) => void;
}) {
  const [active, setActive] = useState<DialTier | null>(null);
  const [focused, setFocused] = useState<DialTier | null>(null);
  const sum = totals.safe + totals.rebuildable + totals.optional;
  const ring = RINGS.find((entry) => entry.tier === active) ?? null;
  const shown = splitBytes(ring ? totals[ring.tier] : sum);
  const centreLabel = ring ? ring.label : scanning ? "Scanning" : "Reclaimable";
  let centreLine: string;
  if (ring) {
    centreLine = sum > 0 ? `${Math.round((totals[ring.tier] / sum) * 100)}% · ${ring.description}` : ring.description;
  } else {
    centreLine = sum > 0 ? "Preview only, nothing deleted" : "Run a scan to measure";
  }

  const activate = (tier: DialTier) => ({
    onMouseEnter: () => setActive(tier),
    onFocus: () => setActive(tier),
    onClick: () => onChooseTier(tier),
  });

  return (
    <div
      className="bw-dial relative mx-auto aspect-square w-full max-w-[280px]"
      onMouseLeave={() => setActive(null)}
      onBlur={() => setActive(null)}
    >
      <svg viewBox="0 0 280 280" role="figure" aria-label="Reclaimable storage by tier" className="h-full w-full">
        <g>{ticks()}</g>
        <g className="bw-scan-mark">
          <circle cx={CENTRE} cy={CENTRE - 124} r="3" />
        </g>
        {RINGS.map(({ tier, label, radius, stroke }) => {
          const circumference = 2 * Math.PI * radius;
          const length = arcLength(totals[tier], sum, radius);
          const size = splitBytes(totals[tier]);
          return (
            <g key={tier}>
              <circle cx={CENTRE} cy={CENTRE} r={radius} strokeWidth={stroke} className="bw-track" fill="none" />
              {length > 0 && focused === tier && (
                // The focus ring: a wider band of the same arc behind it.
                <circle
                  aria-hidden="true"
                  cx={CENTRE}
                  cy={CENTRE}
                  r={radius}
                  fill="none"
                  strokeWidth={stroke + 8}
                  strokeLinecap="round"
                  strokeDasharray={`${length} ${circumference}`}
                  transform={`rotate(-90 ${CENTRE} ${CENTRE})`}
                  className="bw-arc-focus"
                />
              )}
              {length > 0 && (
                <circle
                  role="button"
                  tabIndex={0}
                  aria-label={`${label}: ${size.value} ${size.unit}`}
                  data-tier={tier}
                  cx={CENTRE}
                  cy={CENTRE}
                  r={radius}
                  fill="none"
                  strokeWidth={stroke}
                  strokeLinecap="round"
                  strokeDasharray={`${length} ${circumference}`}
                  transform={`rotate(-90 ${CENTRE} ${CENTRE})`}
                  className={`bw-arc bw-arc-${tier} ${active === tier ? "is-active" : ""}`}
                  onKeyDown={(event) => {
                    if (event.key === "Enter" || event.key === " ") onChooseTier(tier);
                  }}
                  {...activate(tier)}
                  onFocus={() => {
                    setActive(tier);
                    setFocused(tier);
                  }}
                  onBlur={() => setFocused(null)}
                />
              )}
            </g>
          );
        })}
      </svg>
      <div className="bw-dial-centre pointer-events-none absolute inset-0 flex flex-col items-center justify-center text-center">
        <span className="bw-dial-kicker uppercase text-muted">{centreLabel}</span>
        <span className="bw-dial-value font-mono font-semibold">
          {shown.value}
          <span className="bw-dial-unit text-muted">{shown.unit}</span>
        </span>
        <span className="bw-dial-line text-muted">{centreLine}</span>
      </div>
      {RINGS.map(({ tier, label, spot }) => (
        <button
          key={tier}
          type="button"
          className={`bw-dial-label bw-dial-label-${tier} absolute whitespace-nowrap rounded-full border border-line bg-panel px-2.5 py-1 text-xs shadow`}
          style={spot}
          {...activate(tier)}
        >
          <span className={`mr-1.5 inline-block h-2 w-2 rounded-full bw-dot-${tier}`} />
          {label}{" "}
          <span className="font-mono text-muted">
            {splitBytes(totals[tier]).value} {splitBytes(totals[tier]).unit}
          </span>
        </button>
      ))}
    </div>
  );
}
