import { useEffect, useRef, useState } from "react";
import {
  COPIED_MS,
  JOURNAL_ENTRIES,
  TOP_CATEGORIES,
  categoryShare,
  impactDate,
  impactTime,
  plural,
  pulseBars,
  sharePreview,
  shareSummary,
} from "../flows/impact";
import { Modal } from "../components/Modal";
import { formatBytes } from "../format/format";
import type { ImpactReport } from "../native/types";
import { partlyReason } from "../state/cleanOutcome";
import { useController } from "../state/context";

const COPY_FAILED = "Could not copy to clipboard";

async function copyText(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) {
    await navigator.clipboard.writeText(text);
    return;
  }
  // Pages served on a custom scheme may lack the asynchronous clipboard.
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.appendChild(area);
  area.select();
  const copied = document.execCommand?.("copy") ?? false;
  area.remove();
  if (!copied) throw new Error(COPY_FAILED);
}

function SectionHead({ title, caption }: { title: string; caption: string }) {
  return (
    <div className="mb-2 flex items-baseline gap-2">
      <h3 className="text-sm font-semibold">{title}</h3>
      <span className="text-xs text-muted">{caption}</span>
    </div>
  );
}

export function ImpactDialog({ report }: { report: ImpactReport }) {
  const controller = useController();
  return (
    <Modal label="Impact" className="w-[min(760px,94vw)]">
      <header className="flex items-start gap-3 border-b border-line px-6 py-4">
        <div className="flex-1">
          <p className="text-xs uppercase tracking-wider text-muted">Your local record</p>
          <h2 className="text-lg font-semibold">Impact</h2>
        </div>
        <button
          type="button"
          className="bw-button-plain"
          aria-label="Close impact"
          onClick={() => controller.dialogs.close("impact")}
        >
          Close
        </button>
      </header>
      <div className="bw-dialog-body">{report.lifetime_cleans === 0 ? <Empty /> : <Record report={report} />}</div>
    </Modal>
  );
}

function Empty() {
  return (
    <section className="py-8 text-center">
      <p className="text-xs uppercase tracking-wider text-muted">Ready when you are</p>
      <h3 className="mt-1 text-xl font-semibold">Your reclaimed space will appear here.</h3>
      <p className="mx-auto mt-2 max-w-md text-sm text-muted">
        Complete a cleanup to build a private record of the space you recover. Lifetime totals remain even when older
        history rolls off.
      </p>
    </section>
  );
}

function Record({ report }: { report: ImpactReport }) {
  const cleans = report.lifetime_cleans;
  const since = report.first_clean_at ? ` since ${impactDate(report.first_clean_at)}` : "";
  return (
    <div className="flex flex-col gap-5">
      <section aria-label="Space recovered" className="flex flex-wrap items-end gap-6">
        <div className="flex-1">
          <p className="text-xs uppercase tracking-wider text-muted">Space recovered</p>
          <p className="font-mono text-3xl font-semibold">{formatBytes(report.lifetime_freed_bytes)}</p>
          <p className="text-sm text-muted">
            Reclaimed across {cleans} {plural(cleans, "cleanup")}
            {since}
          </p>
        </div>
        <dl className="flex gap-6 text-sm">
          <div>
            <dt className="text-xs text-muted">Last 30 days</dt>
            <dd className="font-mono">{formatBytes(report.freed_last_30_days)}</dd>
          </div>
          <div>
            <dt className="text-xs text-muted">Recent cleans</dt>
            <dd className="font-mono">{report.cleans_last_30_days}</dd>
          </div>
        </dl>
      </section>
      <Pulse report={report} />
      <TopCategories report={report} />
      <Journal report={report} />
      <Share report={report} />
    </div>
  );
}

function Pulse({ report }: { report: ImpactReport }) {
  const bars = pulseBars(report.daily);
  const total = bars.reduce((sum, bar) => sum + bar.freed, 0);
  return (
    <section aria-label="Reclaim pulse">
      <SectionHead title="Reclaim pulse" caption="Last 14 days" />
      <p className="font-mono text-sm">{formatBytes(total)}</p>
      <div className="mt-2 flex h-[78px] items-end gap-1" data-testid="pulse-bars">
        {bars.map((bar) => (
          <div
            key={bar.date}
            title={`${bar.date}: ${formatBytes(bar.freed)}`}
            className="flex-1 rounded-t bg-accent"
            style={{ height: bar.height, opacity: bar.opacity }}
          />
        ))}
      </div>
      <div className="mt-1 flex justify-between text-[11px] text-muted">
        <span>{bars[0]?.date ?? "14 days ago"}</span>
        <span>Today</span>
      </div>
    </section>
  );
}

function TopCategories({ report }: { report: ImpactReport }) {
  const top = report.categories.slice(0, TOP_CATEGORIES);
  return (
    <section aria-label="Where it came from">
      <SectionHead title="Where it came from" caption="Top recovered categories" />
      {top.length === 0 ? (
        <p className="text-sm text-muted">Category detail will appear after your next cleanup.</p>
      ) : (
        <ol className="flex flex-col gap-2">
          {top.map((entry, index) => (
            <li key={entry.category_id} className="text-sm">
              <div className="flex items-baseline gap-3">
                <span className="font-mono text-xs text-muted">{String(index + 1).padStart(2, "0")}</span>
                <span className="flex-1 truncate">{entry.display_name || entry.category_id}</span>
                <span className="font-mono">{formatBytes(entry.freed_bytes)}</span>
              </div>
              <div className="ml-7 mt-1 h-1 rounded-full bg-white/10">
                <div
                  className="h-full rounded-full bg-safe"
                  style={{ width: `${categoryShare(entry.freed_bytes, report.lifetime_freed_bytes)}%` }}
                />
              </div>
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}

function Journal({ report }: { report: ImpactReport }) {
  const recent = report.recent.slice(0, JOURNAL_ENTRIES);
  return (
    <section aria-label="Cleanup journal">
      <SectionHead title="Cleanup journal" caption="Your most recent completed cleanups" />
      {recent.length === 0 ? (
        <p className="text-sm text-muted">No recent cleanup entries.</p>
      ) : (
        <ul className="flex flex-col divide-y divide-[var(--bw-line)]">
          {recent.map((entry) => (
            <li key={entry.id} className="flex items-center gap-3 py-1.5 text-sm">
              <span className="flex-1">
                {impactDate(entry.timestamp)} <span className="text-muted">{impactTime(entry.timestamp)}</span>
              </span>
              {entry.skipped.length > 0 && <span className="text-xs text-warning">{entry.skipped.length} skipped</span>}
              {entry.partly_cleaned.length > 0 && (
                <span className="text-xs text-warning" title={entry.partly_cleaned.map(partlyReason).join("\n")}>
                  {entry.partly_cleaned.length} partly cleaned
                </span>
              )}
              <span className="font-mono">{formatBytes(entry.freed_bytes)}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function Share({ report }: { report: ImpactReport }) {
  const [copied, setCopied] = useState(false);
  const [failed, setFailed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const copy = async () => {
    // With nothing reclaimed there is nothing worth sharing.
    if (report.lifetime_freed_bytes <= 0) return;
    setFailed(false);
    try {
      await copyText(shareSummary(report));
      setCopied(true);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), COPIED_MS);
    } catch {
      setFailed(true);
    }
  };
  return (
    <section aria-label="Share" className="rounded-xl border border-line px-4 py-3">
      <p className="text-sm">{sharePreview(report)}</p>
      <div className="mt-2 flex items-center gap-3">
        <button type="button" className="bw-button-secondary" onClick={() => void copy()}>
          {copied ? "Copied" : "Copy summary"}
        </button>
        {failed && (
          <span role="alert" className="text-sm text-danger">
            {COPY_FAILED}
          </span>
        )}
      </div>
    </section>
  );
}
