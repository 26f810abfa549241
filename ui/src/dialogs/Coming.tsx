import { Modal } from "../components/Modal";
import { useController } from "../state/context";

/** Stands in for a dialog that a later release of the page brings. */
export function ComingDialog({ title }: { title: string }) {
  const controller = useController();
  return (
    <Modal label={title} className="w-[min(440px,92vw)] p-6">
      <h2 className="text-lg font-semibold">{title}</h2>
      <p className="mt-2 text-sm text-muted">This view is coming soon.</p>
      <div className="mt-5 flex justify-end">
        <button type="button" className="bw-button-primary" onClick={() => controller.closeDialog("coming")}>
          Close
        </button>
      </div>
    </Modal>
  );
}
