import { Modal } from "../components/Modal";
import { formatBytes } from "../format/format";
import { useController, pick, usePageState } from "../state/context";

export function UpdateDialog() {
  const controller = useController();
  const { update, appVersion } = usePageState(pick("update", "appVersion"));
  const info = update.info;
  const version = info?.version ?? null;
  const progress = update.progress;
  // A check that failed leaves an entry without a version: shown as the failure it is.
  const failed = info !== null && version === null;
  const title = failed ? "Could not check for updates" : info ? "Update available" : "You're up to date";
  const line = failed ? null : info ? `Version ${version} is ready.` : update.message;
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
    <Modal label={title} className="w-[min(520px,92vw)] p-6" trapFocus={false}>
      <header className="flex items-start gap-3">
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
      {info && info.notes && <p className="mt-4 whitespace-pre-line text-sm text-muted">{info.notes}</p>}
      {downloading && (
        <div className="mt-4">
          <p className="text-sm">{downloading}</p>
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
      {info && !failed && (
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
