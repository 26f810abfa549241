import { useEffect, useRef } from "react";
import { Modal } from "../components/Modal";
import { formatBytes } from "../format/format";
import { shownNotes } from "../flows/updates";
import { useController, pick, usePageState } from "../state/context";

export function UpdateDialog() {
  const controller = useController();
  const { update, appVersion } = usePageState(pick("update", "appVersion"));
  const info = update.info;
  const version = info?.version ?? null;
  const progress = update.progress;
  // A check that failed leaves an entry without a version: shown as the failure it is.
  const failed = info !== null && version === null;
  // An update that was refused or could not install is never offered as ready: the user may
  // close the dialog or try again.
  const refused = info !== null && version !== null && update.error !== null && !update.busy;
  const title = failed
    ? "Could not check for updates"
    : refused
      ? "Update not installed"
      : info
        ? "Update available"
        : "You're up to date";
  const line = failed
    ? null
    : refused
      ? `Version ${version} was not installed.`
      : info
        ? `Version ${version} is ready.`
        : update.message;
  const cancellable = controller.updates.downloading();
  const header = useRef<HTMLElement>(null);
  // Modal gives the dialog focus when it opens. When the control that has it is disabled or
  // goes (Update as the download starts, Cancel as it ends), the first enabled control of the
  // dialog takes it, so that focus and Tab stay inside.
  useEffect(() => {
    const root = header.current?.closest<HTMLElement>("[role=dialog]");
    const active = document.activeElement;
    const lost = !active || active === document.body || (root?.contains(active) && active.matches(":disabled"));
    if (root && lost) (root.querySelector<HTMLElement>("button:not([disabled])") ?? root).focus();
  }, [update.busy, cancellable, progress?.cancelling]);
  let downloading: string | null = null;
  let fill = 0;
  if (progress) {
    downloading =
      progress.total !== null
        ? `Downloading… ${formatBytes(progress.downloaded)} of ${formatBytes(progress.total)}`
        : `Downloading… ${formatBytes(progress.downloaded)}`;
    fill = progress.total ? Math.min(100, (progress.downloaded / progress.total) * 100) : 30;
  }

  return (
    <Modal label={title} className="w-[min(520px,92vw)] p-6">
      <header ref={header} className="flex items-start gap-3">
        <div className="flex-1">
          <h2 className="text-lg font-semibold">{title}</h2>
          {line && <p className="mt-1 text-sm">{line}</p>}
          <p className="mt-1 text-xs text-muted">
            Current version {appVersion}
            {version ? ` → ${version}` : ""}
          </p>
        </div>
        <button
          type="button"
          className="bw-button-plain"
          disabled={update.busy}
          onClick={() => controller.updates.close()}
        >
          Close
        </button>
      </header>
      {info && info.notes && (
        <p className="mt-4 max-h-[40vh] overflow-y-auto whitespace-pre-line text-sm text-muted [overflow-wrap:anywhere]">
          {shownNotes(info.notes)}
        </p>
      )}
      {downloading && (
        <div className="mt-4">
          <div className="flex items-center gap-3">
            <p className="flex-1 text-sm">{downloading}</p>
            {cancellable && (
              <button
                type="button"
                className="bw-button-plain"
                disabled={progress?.cancelling}
                onClick={() => controller.updates.cancelDownload()}
              >
                Cancel
              </button>
            )}
          </div>
          <div
            role="progressbar"
            aria-label="Update download"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Math.round(fill)}
            className="mt-2 h-1.5 overflow-hidden rounded-full bg-white/10"
          >
            <div className="h-full rounded-full bg-accent" style={{ width: `${fill}%` }} />
          </div>
        </div>
      )}
      {update.error && (
        <p role="alert" className="mt-4 rounded-lg border border-danger/40 bg-danger/10 px-3 py-2 text-sm text-danger">
          {update.error}
        </p>
      )}
      {refused && (
        <div className="mt-5 flex justify-end gap-2">
          <button
            type="button"
            className="bw-button-primary"
            onClick={() => void controller.updates.updateAndRestart()}
          >
            Try again
          </button>
        </div>
      )}
      {info && !failed && !refused && (
        <div className="mt-5 flex justify-end gap-2">
          <button
            type="button"
            className="bw-button-plain"
            disabled={update.busy}
            onClick={() => controller.updates.later()}
          >
            Later
          </button>
          <button
            type="button"
            className="bw-button-primary"
            disabled={update.busy}
            onClick={() => void controller.updates.updateAndRestart()}
          >
            {update.busy && progress ? "Updating…" : "Update and restart"}
          </button>
        </div>
      )}
    </Modal>
  );
}
