import { useEffect, useRef } from "react";
import { applicationName, matchedLocations } from "../state/appLeftovers";
import { reviewPruneNote } from "../state/cleanOutcome";
import { DELETE_PHRASE, isApplicationsReview, type ReviewState } from "../state/reviewState";
import { Modal } from "../components/Modal";
import { countText, formatBytes, formatCount } from "../format/format";
import type { CatalogItem, CleanPreview, PreviewCategory } from "../native/types";
import { useController, pick, usePageState } from "../state/context";
import { InlineFileList } from "./InlineFileList";
import { ShownName } from "../components/ShownName";

const plural = (count: number, one: string, many: string) => (count === 1 ? one : many);

function summaryLine(
  preview: CleanPreview,
  explicit: readonly CatalogItem[] | null,
  apps: boolean,
  cleaning: boolean,
): string {
  const files = formatCount(preview.files);
  const lead = apps
    ? `${explicit?.length ?? 0} ${plural(explicit?.length ?? 0, "application", "applications")} · ${files}`
    : files;
  const noun = explicit ? plural(preview.files, "file", "files") : plural(preview.files, "item", "items");
  // Once the clean runs, things are moving: the progress below says how far.
  return `${lead} ${noun}, ${formatBytes(preview.bytes)} selected.${cleaning ? "" : " Nothing has moved yet."}`;
}

/** The review of a selection before anything moves: what, where, how much, and how to remove it. */
export function ReviewDialog() {
  const state = usePageState(pick("cleaning", "preview", "review"));
  const preview = state.preview as CleanPreview;
  const review = state.review;
  const explicit = review.explicitItems;
  const apps = isApplicationsReview(explicit);
  const title = apps ? "Review selected applications" : explicit ? "Review selected files" : "Review selected cleanup";
  const label = explicit ? title : "Clean selected items";
  const pruneNote = reviewPruneNote(review.items.values());

  return (
    <Modal label={label} className="w-[min(760px,94vw)]">
      <header className="border-b border-line px-6 py-4">
        <h2 className="text-lg font-semibold">{title}</h2>
        <p className="mt-1 text-sm text-muted">{summaryLine(preview, explicit, apps, state.cleaning)}</p>
      </header>
      <div className="bw-dialog-body">
        {apps && explicit ? (
          <ApplicationBlocks items={explicit} />
        ) : explicit ? (
          <>
            <InlineFileList items={explicit} label="Selected files" />
            <Warning text="Large files may contain personal or project data. Check each path before continuing." />
          </>
        ) : (
          <Breakdown preview={preview} review={review} />
        )}
        {pruneNote && <Warning text={pruneNote} />}
      </div>
      {state.cleaning && <CleanProgressBlock review={review} />}
      <ReviewFoot />
    </Modal>
  );
}

function Warning({ text }: { text: string }) {
  return (
    <p className="mt-4 rounded-lg border border-warning/40 bg-warning/10 px-3 py-2 text-sm text-warning">{text}</p>
  );
}

function ApplicationBlocks({ items }: { items: readonly CatalogItem[] }) {
  return (
    <>
      <ul className="flex flex-col gap-3" aria-label="Selected applications">
        {items.map((item) => (
          <li key={item.id} className="rounded-xl border border-line px-4 py-3">
            <div className="flex items-baseline gap-3">
              <span className="flex-1 truncate font-medium">{applicationName(item)}</span>
              <span className="font-mono text-sm">{formatBytes(item.bytes)}</span>
            </div>
            <p className="mt-1 text-xs text-muted">
              {formatCount(item.file_count)} {plural(item.file_count, "file", "files")} in these matched locations:
            </p>
            <ul className="mt-1 flex flex-col gap-0.5">
              {matchedLocations(item).map((location) => (
                <li key={location} className="truncate font-mono text-[11px] text-muted" title={location}>
                  <ShownName text={location} />
                </li>
              ))}
            </ul>
          </li>
        ))}
      </ul>
      <Warning text="Only the matched support locations listed above will be cleaned. Installed applications stay untouched." />
    </>
  );
}

function Breakdown({ preview, review }: { preview: CleanPreview; review: ReviewState }) {
  return (
    <>
      <ul className="flex flex-col gap-2" aria-label="Selected categories">
        {preview.category_breakdown.map((entry) => (
          <BreakdownRow key={entry.category_id} entry={entry} review={review} />
        ))}
      </ul>
      {preview.warnings.length > 0 && (
        <div
          className="mt-4 rounded-lg border border-warning/40 bg-warning/10 px-3 py-2 text-sm text-warning"
          aria-label="Warnings"
        >
          {preview.warnings.map((warning, index) => (
            <p key={index}>{warning}</p>
          ))}
        </div>
      )}
    </>
  );
}

function BreakdownRow({ entry, review }: { entry: PreviewCategory; review: ReviewState }) {
  const controller = useController();
  const id = entry.category_id;
  const open = review.expandedCategory === id;
  const cached = review.cachedItems[id];
  const error = review.loadErrors[id];
  let list: React.ReactNode = null;
  if (open) {
    if (review.loadingCategory === id) list = <p className="text-sm text-muted">Loading selected files…</p>;
    else if (error !== undefined)
      list = (
        <p className="text-sm text-danger">
          Could not load this file list. {error}{" "}
          <button
            type="button"
            className="bw-button-plain"
            onClick={() => void controller.review.toggleBreakdown(id, true)}
          >
            Retry
          </button>
        </p>
      );
    else if (cached && cached.length === 0)
      list = (
        <p className="text-sm text-muted">
          No matching files are available in the current scan. Cancel and scan again before cleaning.
        </p>
      );
    else if (cached) list = <InlineFileList items={cached} label={`Files in ${entry.display_name}`} />;
  }
  return (
    <li className="rounded-xl border border-line">
      <div className="flex flex-wrap items-center gap-x-3 gap-y-1 px-4 py-2.5">
        <span className="min-w-0 flex-1 basis-32 truncate text-sm font-medium">{entry.display_name}</span>
        <span className="whitespace-nowrap font-mono text-xs text-muted">{countText(entry.files, "item")}</span>
        <span className="w-24 text-right font-mono text-sm">{formatBytes(entry.bytes)}</span>
        <button
          type="button"
          className="bw-button-plain"
          aria-expanded={open}
          aria-label={`${open ? "Hide files" : "Review files"} in ${entry.display_name}`}
          onClick={() => void controller.review.toggleBreakdown(id)}
        >
          {open ? "Hide files" : "Review files"}
        </button>
      </div>
      {list && <div className="px-4 pb-3">{list}</div>}
    </li>
  );
}

export function cleanStatusLine(review: ReviewState): string {
  const head = review.cleanMode === "permanent" ? "Deleting…" : "Moving to Trash…";
  const { total, settled, skipped } = review.counts;
  if (total === 0) return head;
  return `${head} ${settled}/${total}${skipped > 0 ? `, ${skipped} skipped` : ""}`;
}

function CleanProgressBlock({ review }: { review: ReviewState }) {
  const percent = Math.round(review.progress * 100);
  const line = cleanStatusLine(review);
  return (
    <section className="border-t border-line px-6 py-3" aria-label="Clean progress">
      <div className="flex items-center text-sm">
        <span className="flex-1">{line}</span>
        <span className="font-mono">{percent}%</span>
      </div>
      <div
        role="progressbar"
        aria-label={line}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
        className="mt-2 h-1.5 overflow-hidden rounded-full bg-white/10"
      >
        <div
          className="h-full rounded-full bg-accent transition-[width]"
          style={{ width: `${Math.max(2, review.progress * 100)}%` }}
        />
      </div>
    </section>
  );
}

function PermanentSection() {
  const controller = useController();
  const state = usePageState(pick("cleaning", "pageSettings", "review"));
  const skip = state.pageSettings.skip_delete_phrase;
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (!skip) field.current?.focus();
  }, [skip]);
  return (
    <div className="border-t border-line px-6 py-3" aria-label="Permanent delete">
      <label className="flex items-start gap-2.5 text-sm">
        <input
          type="checkbox"
          className="bw-check mt-0.5"
          checked={skip}
          disabled={state.cleaning}
          onChange={(event) => void controller.review.setSkipDeletePhrase(event.target.checked)}
        />
        <span>
          <span className="block">Don’t ask me to type DELETE</span>
          <span className="block text-xs text-muted">Show a confirmation dialog instead for permanent deletes</span>
        </span>
      </label>
      {skip ? (
        <p className="mt-2 text-sm text-danger">
          Permanent delete cannot be undone. Choose Delete permanently again to open a final confirmation.
        </p>
      ) : (
        <>
          <p className="mt-2 text-sm text-danger">
            Permanent delete cannot be undone. Type DELETE then choose Delete Permanently again.
          </p>
          <input
            ref={field}
            type="text"
            className="bw-input mt-2 w-full font-mono"
            placeholder="DELETE"
            aria-label="Type DELETE to confirm"
            name="Type DELETE to confirm"
            spellCheck={false}
            autoComplete="off"
            autoCapitalize="off"
            value={state.review.typedPhrase}
            onChange={(event) => controller.review.setTypedPhrase(event.target.value)}
          />
        </>
      )}
    </div>
  );
}

function ReviewFoot() {
  const controller = useController();
  const state = usePageState(pick("cleaning", "pageSettings", "review"));
  const review = state.review;
  const cleaning = state.cleaning;
  const phraseMissing =
    review.permanentShown && !state.pageSettings.skip_delete_phrase && review.typedPhrase !== DELETE_PHRASE;
  return (
    <>
      {review.permanentShown && <PermanentSection />}
      <footer className="flex flex-wrap items-center justify-end gap-2 border-t border-line px-6 py-3">
        {/* While the clean runs, the frame's Cancel: the scrim covers the top bar's. */}
        <button
          type="button"
          className="bw-button-plain mr-auto"
          onClick={() => (cleaning ? void controller.scan.cancel() : controller.review.close())}
        >
          Cancel
        </button>
        <button
          type="button"
          className="bw-button-danger"
          disabled={cleaning || phraseMissing}
          onClick={() => controller.review.choosePermanent()}
        >
          {cleaning && review.cleanMode === "permanent" ? "Deleting…" : "Delete permanently"}
        </button>
        <button
          type="button"
          className="bw-button-primary"
          disabled={cleaning}
          onClick={() => controller.review.chooseTrash()}
        >
          {cleaning && review.cleanMode === "trash" ? "Moving…" : "Move to Trash"}
        </button>
      </footer>
    </>
  );
}
