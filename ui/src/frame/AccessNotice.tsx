import { AccessButtons } from "../components/AccessButtons";
import { pick, usePageState } from "../state/context";

/** Below the top bar while a scan found folders it may not read. */
export function AccessNotice() {
  const { accessNotice, accessStillLocked } = usePageState(pick("accessNotice", "accessStillLocked"));
  if (!accessNotice) return null;
  const tone = accessStillLocked
    ? "border-danger/40 bg-danger/10 text-danger"
    : "border-warning/40 bg-warning/10 text-warning";
  return (
    <div
      role="status"
      aria-label="Full Disk Access"
      className={`bw-notice mx-5 mt-3 flex items-center gap-3 rounded-xl border px-4 py-3 text-sm ${tone}`}
    >
      <span className="flex-1">
        {accessStillLocked
          ? "Trash is still locked. In Full Disk Access, enable Brackenwolde (or your terminal host), then click ‘I’ve Granted Access’ again."
          : "Trash and some folders need Full Disk Access before their size can be measured. macOS does not prompt for this, so turn on Brackenwolde in System Settings."}
      </span>
      <AccessButtons />
    </div>
  );
}
