import { Modal } from "../components/Modal";
import { useController } from "../state/context";

const CARDS: [string, string][] = [
  ["Before cleanup", "Review exact items, sizes, locations, and why each category is considered removable."],
  ["Standard cleanup", "Selected files move to macOS Trash. You can restore them before emptying Trash."],
  [
    "Full Disk Access",
    "macOS may require this permission to measure protected folders such as Trash. Brackenwolde does not use it to upload files.",
  ],
  [
    "Network use",
    "Brackenwolde goes online only to send feedback you choose to send and to check for updates. Scans and cleanups never use the network.",
  ],
];

const NEVER = [
  "Never uninstalls applications",
  "Never cleans without confirmation",
  "Never permanently deletes in the standard flow",
  "Never runs advertising trackers or file analytics",
];

export function PrivacyDialog() {
  const controller = useController();
  return (
    <Modal label="Privacy and safety" className="w-[min(720px,94vw)]">
      <header className="flex items-start gap-3 border-b border-line px-6 py-4">
        <div className="flex-1">
          <h2 className="text-lg font-semibold">Privacy and safety</h2>
          <p className="text-sm text-muted">Clear facts about what Brackenwolde reads, sends, and changes.</p>
        </div>
        <button type="button" className="bw-button-plain" onClick={() => controller.dialogs.close("privacy")}>
          Close
        </button>
      </header>
      <div className="bw-dialog-body">
        <section className="rounded-xl border border-safe/40 bg-safe/10 px-4 py-3">
          <h3 className="font-semibold">Your files stay on this Mac</h3>
          <p className="text-sm text-muted">
            File paths, names, and contents are processed locally and are not uploaded.
          </p>
        </section>
        <div className="mt-4 grid grid-cols-2 gap-3 max-[640px]:grid-cols-1">
          {CARDS.map(([title, body]) => (
            <section key={title} className="rounded-xl border border-line px-4 py-3">
              <h3 className="text-sm font-semibold">{title}</h3>
              <p className="mt-1 text-sm text-muted">{body}</p>
            </section>
          ))}
        </div>
        <section className="mt-4">
          <h3 className="text-sm font-semibold">What the app never does</h3>
          <ul className="mt-2 flex flex-col gap-1 text-sm text-muted">
            {NEVER.map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
        </section>
      </div>
    </Modal>
  );
}
