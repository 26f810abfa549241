import { Modal } from "../components/Modal";
import { confirmationText } from "../state/cleanOutcome";
import type { CleanPreview } from "../native/types";
import { useController, pick, usePageState } from "../state/context";

/** The last question before a large move to the Trash or a permanent delete. */
export function FinalConfirmDialog() {
  const controller = useController();
  const state = usePageState(pick("cleaning", "preview", "review"));
  const preview = state.preview as CleanPreview;
  const permanent = state.review.finalConfirmation === "permanent";
  const text = confirmationText(preview, permanent ? "permanent" : "trash", state.review.items.values());
  return (
    <Modal
      role="alertdialog"
      label={permanent ? "Confirm permanent delete" : "Confirm move to Trash"}
      className="w-[min(460px,92vw)] p-6"
    >
      <h2 className={`text-lg font-semibold ${permanent ? "text-danger" : ""}`}>
        {permanent ? "Delete Permanently?" : "Move to Trash?"}
      </h2>
      <p className="mt-2 text-sm text-muted">{text}</p>
      <div className="mt-5 flex flex-wrap justify-end gap-2">
        <button
          type="button"
          className="bw-button-plain"
          disabled={state.cleaning}
          onClick={() => controller.review.closeFinalConfirmation()}
        >
          Cancel
        </button>
        <button
          type="button"
          className={permanent ? "bw-button-danger-solid" : "bw-button-primary"}
          disabled={state.cleaning}
          onClick={() => controller.review.confirmFinal()}
        >
          {permanent ? "Delete Permanently" : "Move to Trash"}
        </button>
      </div>
    </Modal>
  );
}
