import { AccessButtons } from "../components/AccessButtons";
import { Modal } from "../components/Modal";
import { countText } from "../format/format";
import { useController, pick, usePageState } from "../state/context";

const STEPS = [
  "Open Settings below",
  "Under Full Disk Access, turn on Brackenwolde, or the app running it during development",
  "Come back here and confirm",
];

export function FullDiskAccessDialog() {
  const controller = useController();
  const { trashNotedCount } = usePageState(pick("trashNotedCount"));
  const count = trashNotedCount === 0 ? "some items" : countText(trashNotedCount, "item");
  return (
    <Modal label="Full Disk Access Required" className="w-[min(540px,92vw)] p-6">
      <h2 className="text-lg font-semibold">Full Disk Access Required</h2>
      <p className="mt-2 text-sm text-muted">
        Trash holds {count}, but macOS blocks Brackenwolde from reading ~/.Trash until you grant access. Apple never
        prompts for this, so turn it on yourself.
      </p>
      <ol className="mt-4 flex flex-col gap-2 text-sm">
        {STEPS.map((step, index) => (
          <li key={step} className="flex items-center gap-3">
            <span className="flex h-6 w-6 shrink-0 items-center justify-center rounded-full bg-accent/20 font-mono text-xs">
              {index + 1}
            </span>
            {step}
          </li>
        ))}
      </ol>
      <p className="mt-4 text-xs text-muted">
        Emptying Trash through Finder still works without this. Only the size measurement needs access.
      </p>
      <div className="mt-5 flex flex-wrap justify-end gap-2">
        <button type="button" className="bw-button-plain" onClick={() => controller.dialogs.close("full-disk-access")}>
          Not Now
        </button>
        <AccessButtons />
      </div>
    </Modal>
  );
}
