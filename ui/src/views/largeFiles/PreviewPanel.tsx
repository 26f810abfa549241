import { FileIcon } from "../../components/FileIcon";
import { LineGlyph } from "../../components/ToolGlyph";
import { formatBytes, formatCount, formatShortDate } from "../../format/format";
import type { CatalogItem } from "../../native/types";
import { useController } from "../../state/context";
import { CLASS_LABELS, fileClass, typeBadge } from "../../state/largeFiles";
import { revealInFinder } from "../reveal";
import { ShownName } from "../../components/ShownName";

export function PreviewPanel({ item }: { item: CatalogItem | null }) {
  const controller = useController();
  const cls = item ? fileClass(item) : "other";
  const path = item?.path ?? null;
  return (
    <aside className="bw-card flex flex-col gap-4" aria-label="Preview">
      <h2 className="text-xs font-semibold uppercase tracking-wider text-muted">Preview</h2>
      <div className="flex flex-col items-center gap-2 text-center">
        <FileIcon
          path={path}
          itemId={item?.id}
          size={128}
          shown={96}
          badge={item ? typeBadge(item.display_name, cls) : "FILE"}
        />
        <p className="max-w-full break-words text-sm font-semibold">
          <ShownName text={item?.display_name ?? "Select a file"} />
        </p>
        {item && (
          <p className="text-xs text-muted">
            <span className="font-mono text-ink">{formatBytes(item.bytes)}</span> · {formatCount(item.bytes)} bytes
          </p>
        )}
      </div>
      {item && (
        <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1.5 text-xs">
          <dt className="text-muted">Location</dt>
          <dd className="break-all font-mono">{path ?? "Unavailable"}</dd>
          <dt className="text-muted">Modified</dt>
          <dd>{formatShortDate(item.mtime_ms)}</dd>
          <dt className="text-muted">File type</dt>
          <dd>{CLASS_LABELS[cls]}</dd>
        </dl>
      )}
      <div className="rounded-xl bg-review/10 px-3 py-2.5">
        <p className="text-sm font-semibold">Review before removing</p>
        <p className="text-xs text-muted">
          Large files may be personal or project data. Nothing moves until you confirm the exact selection.
        </p>
      </div>
      <button
        type="button"
        className="bw-button-secondary justify-center"
        disabled={!path}
        onClick={() => path && void revealInFinder(controller, path, item?.id)}
      >
        <LineGlyph name="folder" size={14} /> Reveal in Finder
      </button>
    </aside>
  );
}
