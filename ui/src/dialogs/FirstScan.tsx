import { useState } from "react";
import { Modal } from "../components/Modal";
import { openFullDiskAccessSettings } from "../native/commands";
import { errorText } from "../native/errors";
import { useController } from "../state/context";

const STEPS = [
  "Open macOS Full Disk Access if you want the most complete scan",
  "Enable Brackenwolde",
  "Return here and start your scan",
];

export function FirstScanDialog() {
  const controller = useController();
  const [answering, setAnswering] = useState(false);
  const answer = () => {
    if (answering) return;
    setAnswering(true);
    void controller.scan.answerFirstScan();
  };
  const openSettings = () =>
    openFullDiskAccessSettings().catch((reason: unknown) => controller.host.showError(errorText(reason)));

  return (
    <Modal label="Choose scan permissions" className="w-[min(560px,92vw)] p-6">
      <h2 className="text-lg font-semibold">Before your first scan</h2>
      <p className="mt-2 text-sm text-muted">
        Brackenwolde can scan now without extra access. Full Disk Access is optional, but lets it measure protected
        locations such as Trash more completely.
      </p>
      <ol className="mt-4 flex flex-col gap-2 text-sm">
        {STEPS.map((step, index) => (
          <li key={step} className="flex items-center gap-3">
            <span className="flex h-6 w-6 items-center justify-center rounded-full bg-accent/20 font-mono text-xs">
              {index + 1}
            </span>
            {step}
          </li>
        ))}
      </ol>
      <p className="mt-4 text-xs text-muted">
        You can skip this and grant access later in Settings. Your files always stay on this Mac.
      </p>
      <div className="mt-5 flex flex-wrap justify-end gap-2">
        <button type="button" className="bw-button-plain" onClick={answer}>
          Skip for now
        </button>
        <button type="button" className="bw-button-secondary" onClick={() => void openSettings()}>
          Open Settings
        </button>
        <button type="button" className="bw-button-primary" onClick={answer}>
          Start scan
        </button>
      </div>
    </Modal>
  );
}
