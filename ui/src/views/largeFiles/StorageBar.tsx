import { formatBytes } from "../../format/format";
import type { StorageSegment } from "../../state/largeFiles";

const SEGMENT_COLOURS: Record<string, string> = {
  "disk-image": "bg-accent",
  archive: "bg-warning",
  video: "bg-review",
  developer: "bg-rebuildable",
  other: "bg-muted",
};

export function StorageBar({ segments, total }: { segments: StorageSegment[]; total: number }) {
  return (
    <section className="bw-card flex flex-col gap-3" aria-label="Storage by file type">
      <header className="flex items-center justify-between">
        <h2 className="text-sm font-semibold">Storage by file type</h2>
        <span className="text-xs text-muted">
          Total: <span className="font-mono">{formatBytes(total)}</span>
        </span>
      </header>
      <div className="flex h-3 overflow-hidden rounded-full bg-white/5" aria-hidden="true">
        {segments.map((segment) => (
          <span
            key={segment.fileClass}
            data-class={segment.fileClass}
            className={`h-full border-r border-panel last:border-r-0 ${SEGMENT_COLOURS[segment.fileClass]}`}
            style={{ width: `${segment.width}%` }}
          />
        ))}
      </div>
      <ul className="flex flex-wrap gap-x-5 gap-y-1 text-xs">
        {segments.map((segment) => (
          <li key={segment.fileClass} className="flex items-center gap-1.5">
            <span className={`h-2 w-2 rounded-full ${SEGMENT_COLOURS[segment.fileClass]}`} />
            <span>{segment.label}</span>
            <span className="font-mono text-muted">{formatBytes(segment.bytes)}</span>
            <span className="font-mono text-muted">{segment.share}%</span>
          </li>
        ))}
      </ul>
    </section>
  );
}
