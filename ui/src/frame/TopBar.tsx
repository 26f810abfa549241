import { formatBytes, formatSeconds } from "../format/format";
import { LineGlyph } from "../components/ToolGlyph";
import { useController, pick, usePageState } from "../state/context";
import { shownTheme } from "../state/pageState";

export function TopBar() {
  const controller = useController();
  const state = usePageState(
    pick(
      "appearanceBusy",
      "cleaning",
      "lastScanAt",
      "lastScanCancelled",
      "lastScanDurationMs",
      "lifetimeStats",
      "pageSettings",
      "scanning",
      "systemPrefersDark",
      "volumes",
    ),
  );
  const volume = state.volumes[0];
  const freed = state.lifetimeStats?.lifetime_freed_bytes ?? 0;
  const theme = shownTheme(state);
  const other = theme === "dark" ? "light" : "dark";
  const busy = state.scanning || state.cleaning;

  let volumeTitle = "";
  if (volume) {
    volumeTitle = `${volume.name}, ${formatBytes(volume.free_bytes)} free of ${formatBytes(volume.total_bytes)}`;
    if (freed > 0) volumeTitle += `, ${formatBytes(freed)} reclaimed`;
  }

  return (
    // Below every scrim: a running clean is cancelled from its review dialog.
    <header className="bw-topbar flex h-14 shrink-0 items-center gap-3 border-b border-line px-4">
      {/* Two lines, the name over the sizes, so that the whole bar fits the default window. */}
      <div
        className="bw-volume flex min-w-0 flex-1 flex-col justify-center max-[820px]:hidden"
        title={volumeTitle || undefined}
      >
        {volume ? (
          <>
            <span className="flex min-w-0 items-center gap-2">
              <span className="min-w-0 truncate text-sm font-semibold">{volume.name}</span>
              {freed > 0 && (
                <button
                  type="button"
                  onClick={() => void controller.impact.open()}
                  className="shrink-0 whitespace-nowrap rounded-full bg-safe/15 px-2 font-mono text-[11px] leading-[18px] text-safe"
                >
                  {formatBytes(freed)} reclaimed
                </button>
              )}
            </span>
            {/* Clipped, never drawn under the bar's right side; the tooltip has it whole. */}
            <span className="truncate font-mono text-[11px] text-muted">
              {formatBytes(volume.free_bytes)} free of {formatBytes(volume.total_bytes)}
            </span>
          </>
        ) : (
          <span className="text-sm text-muted">Loading volume…</span>
        )}
      </div>
      <div className="ml-auto flex shrink-0 items-center gap-1.5">
        {state.lastScanCancelled ? (
          <span className="whitespace-nowrap text-[11px] text-muted">Scan cancelled</span>
        ) : (
          state.lastScanAt !== null && (
            <span className="whitespace-nowrap text-[11px] text-muted">
              Scanned {new Date(state.lastScanAt).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" })}
              {state.lastScanDurationMs !== null ? `, ${formatSeconds(state.lastScanDurationMs)}s` : ""}
            </span>
          )
        )}
        <button
          type="button"
          className="bw-button-plain px-2 max-[820px]:hidden"
          onClick={() => void controller.impact.open()}
        >
          Impact
        </button>
        <button
          type="button"
          className="bw-chip max-[820px]:hidden"
          aria-label="Local and private"
          title="Local and private"
          onClick={() => controller.dialogs.openPrivacy()}
        >
          <LineGlyph name="lock" size={14} />
          {/* Only the glyph where the volume's line needs the room. */}
          <span className="max-[940px]:hidden">Local and private</span>
        </button>
        <button
          type="button"
          className="bw-icon-button"
          aria-label={`Switch to ${other} appearance`}
          title={`Switch to ${other} appearance`}
          disabled={state.appearanceBusy}
          onClick={() => void controller.appearance.toggle()}
        >
          <LineGlyph name={theme === "dark" ? "sun" : "moon"} />
        </button>
        <button
          type="button"
          className="bw-icon-button max-[820px]:hidden"
          aria-label="Settings"
          title="Settings"
          onClick={() => controller.navigation.navigate("settings")}
        >
          <LineGlyph name="sliders" />
        </button>
        {busy ? (
          <button type="button" className="bw-button-secondary" onClick={() => void controller.scan.cancel()}>
            Cancel
          </button>
        ) : (
          <button type="button" className="bw-button-primary" onClick={() => void controller.scan.startFullScan()}>
            Scan
          </button>
        )}
      </div>
    </header>
  );
}
