import { useMemo } from "react";
import { Dial } from "../components/Dial";
import { EmptyTrashButton } from "../components/EmptyTrashButton";
import { CategoryIcon } from "../components/CategoryIcon";
import { formatBytes } from "../format/format";
import { useController, pick, usePageState } from "../state/context";
import { reclaimable, tierBytes, topOpportunities } from "../state/selection";
import { trashFigure } from "../state/trash";

const TIER_CARDS = [
  {
    tier: "safe",
    label: "Safe",
    text: "Caches, logs, and temporary data that are no longer needed.",
    note: "Lowest-risk cleanup.",
  },
  {
    tier: "rebuildable",
    label: "Rebuildable",
    text: "Generated data that applications can create again.",
    note: "May take time to regenerate.",
  },
  {
    tier: "optional",
    label: "Review",
    text: "Personal files that need your decision before removal.",
    note: "Never selected without review.",
  },
] as const;

const PRIVACY_POINTS = [
  "File inspection happens locally",
  "Every selected item can be previewed",
  "Standard cleanup moves files to Trash",
];

export function Overview() {
  const controller = useController();
  const state = usePageState(
    pick("categories", "cleaning", "itemsByCategory", "lastScanAt", "scanSeconds", "scanning", "volumes"),
  );
  const totals = useMemo(
    () => tierBytes(state.categories, state.itemsByCategory),
    [state.categories, state.itemsByCategory],
  );
  const total = reclaimable(totals);
  const top = useMemo(() => topOpportunities(state.categories).slice(0, 5), [state.categories]);
  const busy = state.scanning || state.cleaning;

  let heading: string;
  if (state.scanning && total === 0) heading = `Scanning your Mac ${state.scanSeconds}s`;
  else if (total > 0) heading = `${formatBytes(total)} ready to reclaim`;
  else heading = "See what your Mac can reclaim";

  const volume = state.volumes[0];
  const capacity = volume?.total_bytes ?? 0;
  const free = volume?.free_bytes ?? 0;
  const used = Math.max(0, capacity - free);
  const reclaimShare = capacity > 0 ? Math.min(100, (total / capacity) * 100) : 0;
  const freeShare = capacity > 0 ? Math.min(100, (free / capacity) * 100) : 0;
  const usedShare = capacity > 0 ? Math.max(0, 100 - reclaimShare - freeShare) : 100;

  return (
    <div className="bw-view mx-auto flex max-w-[1100px] flex-col gap-5 p-6 max-[640px]:p-3">
      <section className="flex flex-wrap items-end gap-4">
        <div className="min-w-0 flex-1">
          <h1 className="text-2xl font-semibold tracking-tight">{heading}</h1>
          <p className="mt-1 text-sm text-muted">
            {state.scanning
              ? "Results appear as each storage category is checked."
              : "Preview every item first, then move only your selection to Trash."}
          </p>
        </div>
        <EmptyTrashButton disabled={busy || !trashFigure(state.categories).hasContent} />
        {busy ? (
          <button type="button" className="bw-button-primary" onClick={() => void controller.scan.cancel()}>
            Cancel Scan
          </button>
        ) : (
          <button type="button" className="bw-button-primary" onClick={() => void controller.scan.startFullScan()}>
            Scan Mac
          </button>
        )}
      </section>

      <button
        type="button"
        onClick={() => controller.navigation.navigate("results")}
        className="bw-card flex items-center gap-5 text-left"
      >
        <img src="/disk-premium-3d.webp" width={104} height={104} alt="" className="h-[104px] w-[104px] shrink-0" />
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-baseline gap-x-2">
            <span className="text-lg font-semibold">{volume?.name ?? "Macintosh HD"}</span>
            <span className="text-xs text-muted">APFS volume</span>
          </div>
          <div className="mt-0.5 font-mono text-sm text-muted">
            {formatBytes(free)} free · {formatBytes(capacity)} total
          </div>
          <div
            className="mt-3 flex h-2.5 overflow-hidden rounded-full bg-white/10"
            role="img"
            aria-label={`${formatBytes(used)} used, ${formatBytes(total)} reclaimable, ${formatBytes(free)} free`}
          >
            <div className="bg-muted/70" style={{ width: `${usedShare}%` }} />
            <div className="bg-accent" style={{ width: `${reclaimShare}%` }} />
            <div className="bg-safe/60" style={{ width: `${freeShare}%` }} />
          </div>
          <div className="mt-2 flex flex-wrap gap-4 text-xs text-muted">
            <span>
              <i className="bw-legend bg-muted/70" />
              Used {formatBytes(used)}
            </span>
            <span>
              <i className="bw-legend bg-accent" />
              Reclaimable {formatBytes(total)}
            </span>
            <span>
              <i className="bw-legend bg-safe/60" />
              Free {formatBytes(free)}
            </span>
          </div>
        </div>
      </button>

      <section className="bw-card" aria-labelledby="overview-tiers">
        <h2 id="overview-tiers" className="text-base font-semibold">
          Reclaimable by tier
        </h2>
        <p className="text-sm text-muted">Different types of disk space, grouped by recovery risk.</p>
        <div className="mt-4 grid items-center gap-6 min-[900px]:grid-cols-[320px_minmax(0,1fr)]">
          <div className="px-5 py-2">
            <Dial
              totals={totals}
              scanning={state.scanning}
              onChooseTier={(tier) => controller.navigation.showTier(tier)}
            />
          </div>
          <div className="grid gap-3">
            {TIER_CARDS.map((card) => (
              <button
                key={card.tier}
                type="button"
                onClick={() => controller.navigation.showTier(card.tier)}
                className={`bw-tier-card bw-tier-${card.tier} rounded-xl border border-line px-4 py-3 text-left`}
              >
                <div className="flex items-baseline justify-between gap-3">
                  <span className="font-semibold">{card.label}</span>
                  <span className="font-mono text-sm">{formatBytes(totals[card.tier])}</span>
                </div>
                <p className="mt-0.5 text-sm text-muted">{card.text}</p>
                <p className="mt-1 text-xs text-muted">{card.note}</p>
              </button>
            ))}
          </div>
        </div>
      </section>

      <div className="grid grid-cols-[minmax(0,1fr)] gap-5 lg:grid-cols-[minmax(0,1.4fr)_minmax(0,1fr)]">
        <section className="bw-card" aria-labelledby="overview-top">
          <h2 id="overview-top" className="text-base font-semibold">
            Top opportunities
          </h2>
          <p className="text-sm text-muted">Largest sources of reclaimable space on this Mac.</p>
          {top.length === 0 ? (
            <div className="mt-4 rounded-xl border border-dashed border-line p-4 text-center">
              <p className="font-semibold">{state.scanning ? "Scanning this Mac" : "No results yet"}</p>
              <p className="text-sm text-muted">Run a scan to find reclaimable space.</p>
            </div>
          ) : (
            <ul className="mt-3 flex flex-col gap-1">
              {top.map((row) => (
                <li key={row.category_id}>
                  <button
                    type="button"
                    onClick={() => controller.navigation.showCategory(row.category_id)}
                    className="flex w-full items-center gap-3 rounded-lg px-2 py-2 text-left hover:bg-white/5"
                  >
                    <CategoryIcon row={row} place="overview" />
                    <span className="min-w-0 flex-1">
                      <span className="block truncate text-sm font-medium">{row.display_name}</span>
                      <span className="block truncate text-xs text-muted">
                        {row.rebuild_hint ?? "Stored locally on this Mac"}
                      </span>
                    </span>
                    <span className="font-mono text-sm">{formatBytes(row.bytes)}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>
        <div className="flex flex-col gap-5">
          <section className="bw-card" aria-labelledby="overview-last">
            <h2 id="overview-last" className="text-base font-semibold">
              Last scan
            </h2>
            <p className="text-sm text-muted">Run another scan whenever storage changes.</p>
            <p className="mt-3 text-sm">
              {state.lastScanAt !== null ? new Date(state.lastScanAt).toLocaleString() : "Not scanned yet"}
            </p>
            <p className="text-sm text-muted">
              {total > 0 ? `${formatBytes(total)} is currently reclaimable.` : "No completed scan results yet."}
            </p>
            <button
              type="button"
              className="bw-button-secondary mt-3"
              disabled={busy}
              onClick={() => void controller.scan.startFullScan()}
            >
              Scan Again
            </button>
          </section>
          <section className="bw-card" aria-labelledby="overview-local">
            <h2 id="overview-local" className="text-base font-semibold">
              Everything stays on this Mac
            </h2>
            <p className="text-sm text-muted">Brackenwolde scans local files without uploading your data.</p>
            <ul className="mt-3 flex flex-col gap-1.5 text-sm">
              {PRIVACY_POINTS.map((point) => (
                <li key={point} className="flex items-center gap-2">
                  <span className="h-1.5 w-1.5 rounded-full bg-safe" />
                  {point}
                </li>
              ))}
            </ul>
            <button type="button" className="bw-button-plain mt-3" onClick={() => controller.dialogs.openPrivacy()}>
              See how your data is protected
            </button>
          </section>
        </div>
      </div>
    </div>
  );
}
