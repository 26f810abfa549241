import { useLayoutEffect, useRef, useState } from "react";
import { describeOutcome, type OutcomeTone } from "../state/cleanOutcome";
import { useController, pick, usePageState } from "../state/context";
import type { Toast } from "../state/pageState";
import { isFinished } from "../state/selection";
import { ShownName } from "../components/ShownName";
import { useBarLift } from "./toastRoom";

export function ErrorNotice() {
  const controller = useController();
  const { errorText } = usePageState(pick("errorText"));
  if (errorText === null) return null;
  return (
    <div
      role="alert"
      // Above the dialogs' scrims (z-50, later in the page): a failure inside a dialog (the
      // first-run gate's "Open Settings") shows undimmed while the dialog stays open.
      className="bw-notice relative z-[60] mx-5 mt-3 flex items-start gap-3 rounded-xl border border-danger/40 bg-danger/10 px-4 py-3 text-sm text-danger"
    >
      {/* Failures quote paths from the disk. */}
      <ShownName className="flex-1 whitespace-pre-wrap break-words" text={errorText} />
      <button type="button" className="bw-button-plain" onClick={() => controller.host.clearError()}>
        Dismiss
      </button>
    </div>
  );
}

const TONES: Record<OutcomeTone, string> = {
  success: "border-safe/40 bg-safe/10",
  warning: "border-warning/40 bg-warning/10",
  danger: "border-danger/40 bg-danger/10",
};

/** What the last clean (or emptied Trash) did, while its new scan runs and until dismissed. */
export function AfterCleanNotice() {
  const controller = useController();
  const { lastClean } = usePageState(pick("lastClean"));
  const [listShown, setListShown] = useState(false);
  if (!lastClean) return null;
  const notice = describeOutcome(lastClean.result, lastClean.mode, lastClean.reviewed).notice;
  if (!notice) return null;
  const dismiss = () => {
    setListShown(false);
    controller.review.dismissCleanResult();
  };
  return (
    <section
      aria-label="Last clean"
      data-kind={notice.tone}
      className={`bw-notice mx-5 mt-3 rounded-xl border px-4 py-3 text-sm ${TONES[notice.tone]}`}
    >
      <div className="flex flex-wrap items-center gap-x-3 gap-y-2">
        <p className={`min-w-[16rem] flex-1 ${notice.tone === "danger" ? "text-danger" : ""}`}>{notice.text}</p>
        <div className="flex flex-wrap items-center gap-2">
          {notice.skipped.length > 0 && (
            <button
              type="button"
              className="bw-button-plain"
              aria-expanded={listShown}
              onClick={() => setListShown(!listShown)}
            >
              {listShown ? "Hide skipped items" : "Show skipped items"}
            </button>
          )}
          {notice.emptyTrash && (
            <button
              type="button"
              className="bw-button-secondary"
              onClick={() => {
                dismiss();
                controller.trash.startAfterClean();
              }}
            >
              Empty Trash
            </button>
          )}
          <button type="button" className="bw-button-plain" onClick={dismiss}>
            Dismiss
          </button>
        </div>
      </div>
      {listShown && (
        <ul
          aria-label="Skipped items"
          className="bw-scroll mt-2 flex max-h-40 flex-col gap-1 overflow-auto border-t border-line pt-2"
        >
          {notice.skipped.map((skip, index) => (
            <li key={`${skip.itemId}-${index}`} className="flex flex-wrap gap-x-2" title={skip.path ?? undefined}>
              <ShownName className="font-medium" text={skip.name} />
              <ShownName className="min-w-0 break-words text-muted" text={skip.reason} />
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function ScanBanner() {
  const state = usePageState(pick("categories", "rescanningCategory", "scanSeconds", "scanning"));
  if (!state.scanning) return null;
  // Every check counts, the Trash's too: the scan is not done while it runs.
  const rows = Object.values(state.categories);
  const total = rows.length;
  const finished = rows.filter(isFinished).length;
  const complete = total > 0 && finished === total;
  const rescanning = state.rescanningCategory;
  let title: string;
  let line: string;
  if (rescanning !== null) {
    title = `Rescanning ${state.categories[rescanning]?.display_name ?? "category"}`;
    line = "Refreshing this category with the latest files on your Mac.";
  } else if (total === 0) {
    title = "Preparing your local scan";
    line = "Starting secure, on-device storage checks.";
  } else {
    title = "Scanning your Mac";
    line = `${finished} of ${total} storage checks complete`;
  }
  const determinate = rescanning === null && total > 0;
  const percent = determinate ? (complete ? 100 : Math.min(99, Math.round((finished / total) * 100))) : 0;
  const fill = determinate ? Math.max(2.5, (finished / total) * 100) : 0;

  return (
    <section
      className="bw-banner mx-5 mt-3 rounded-xl border border-line bg-panel px-4 py-3"
      aria-label="Scan progress"
    >
      <div className="flex items-center gap-3">
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <h2 className="text-sm font-semibold">{title}</h2>
            <span className="font-mono text-xs text-muted">{state.scanSeconds}s</span>
            <span className="rounded-full bg-safe/15 px-2 py-0.5 text-[11px] text-safe">Local only</span>
          </div>
          <p className="text-xs text-muted">{line}</p>
        </div>
        <div className="text-right">
          <div className="font-mono text-sm font-semibold">{determinate ? `${percent}%` : "•••"}</div>
          <div className="text-[11px] text-muted">{determinate && complete ? "Complete" : "Working"}</div>
        </div>
      </div>
      <div
        role="progressbar"
        aria-label={title}
        aria-valuemin={determinate ? 0 : undefined}
        aria-valuemax={determinate ? 100 : undefined}
        aria-valuenow={determinate ? percent : undefined}
        aria-valuetext={determinate ? `${finished} of ${total} storage checks complete` : "Scan in progress"}
        className="bw-progress mt-2 h-1.5 overflow-hidden rounded-full bg-white/10"
      >
        {determinate ? (
          <div className="h-full rounded-full bg-accent transition-[width]" style={{ width: `${fill}%` }} />
        ) : (
          <div className="bw-progress-indeterminate h-full w-1/3 rounded-full bg-accent" />
        )}
      </div>
      <p className="mt-1.5 text-[11px] text-muted">Inspecting files without uploading anything</p>
    </section>
  );
}

const TOAST_BORDERS: Record<Toast["kind"], string> = {
  info: "border-line",
  success: "border-safe/40",
  warning: "border-warning/60",
  danger: "border-danger/60",
};

/** The stack's distance from the workspace's edges, in pixels. */
const TOAST_MARGIN = 16;

export function Toasts() {
  const controller = useController();
  const { toasts } = usePageState(pick("toasts"));
  const stack = useRef<HTMLDivElement>(null);
  const lift = useBarLift(stack, toasts.length, TOAST_MARGIN);
  const newest = toasts.at(-1)?.id;
  // More toasts than fit scroll inside the stack, which keeps the newest in sight (its title
  // first when even that one is taller than the room) as toasts come and go and its room changes.
  useLayoutEffect(() => {
    const element = stack.current;
    if (!element) return;
    const showNewest = () => {
      const last = element.lastElementChild;
      if (last instanceof HTMLElement) element.scrollTop = last.offsetTop;
    };
    showNewest();
    if (typeof ResizeObserver !== "function") return;
    const resized = new ResizeObserver(showNewest);
    resized.observe(element);
    return () => resized.disconnect();
  }, [newest, lift]);
  // Within the workspace it stands over, above the view's action bar where that shows.
  return (
    <div
      ref={stack}
      className="bw-scroll absolute right-4 z-30 flex w-[360px] max-w-[calc(100%-2rem)] flex-col gap-2 overflow-y-auto"
      style={{ bottom: TOAST_MARGIN + lift, maxHeight: `max(0px, calc(100% - ${2 * TOAST_MARGIN + lift}px))` }}
      aria-live="polite"
    >
      {toasts.map((toast) => (
        <div
          key={toast.id}
          role="status"
          data-kind={toast.kind}
          className={`bw-toast rounded-xl border bg-panel px-4 py-3 shadow-xl ${TOAST_BORDERS[toast.kind]}`}
        >
          <p className={`text-sm font-semibold ${toast.kind === "danger" ? "text-danger" : ""}`}>{toast.title}</p>
          {toast.body && <p className="mt-0.5 text-xs text-muted">{toast.body}</p>}
          <div className="mt-2 flex gap-2">
            {toast.action && (
              <button type="button" className="bw-button-primary" onClick={() => controller.host.runToastAction(toast)}>
                {toast.action.label}
              </button>
            )}
            <button type="button" className="bw-button-plain" onClick={() => controller.host.dismissToast(toast.id)}>
              Dismiss
            </button>
          </div>
        </div>
      ))}
    </div>
  );
}
