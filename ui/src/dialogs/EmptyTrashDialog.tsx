import { Modal } from "../components/Modal";
import { countText, formatBytes } from "../format/format";
import { useController, pick, usePageState } from "../state/context";
import { TRASH_ID } from "../state/selection";
import { trashMeasuredNow, trashNotMeasured } from "../state/trash";

export function EmptyTrashDialog() {
  const controller = useController();
  const state = usePageState(pick("categories", "emptyingTrash", "trashNotedCount"));
  const row = state.categories[TRASH_ID];
  // Before the scan in hand has measured the Trash (the one that follows a clean) its figures
  // are not the Trash's: only a count noted from a locked Trash is known.
  const trash = trashMeasuredNow(row) ? row : undefined;
  const count = trash ? trash.file_count : state.trashNotedCount;
  // A size cut short by time is not the Trash's size: only what is known is said.
  const measured = trash !== undefined && !trashNotMeasured(trash);
  const size = measured && trash.bytes > 0 ? ` and ${formatBytes(trash.bytes)}` : "";
  const what = measured || count > 0 ? `${countText(count, "item")}${size} already in Trash` : "everything in Trash";
  return (
    <Modal role="alertdialog" label="Empty Trash?" className="w-[min(460px,92vw)] p-6">
      <h2 className="text-lg font-semibold text-danger">Empty Trash?</h2>
      <p className="mt-2 text-sm text-danger/90">This permanently deletes {what}. You cannot undo this.</p>
      <div className="mt-5 flex flex-wrap justify-end gap-2">
        <button
          type="button"
          className="bw-button-plain"
          disabled={state.emptyingTrash}
          onClick={() => controller.trash.closeEmptyTrashDialog()}
        >
          Cancel
        </button>
        <button
          type="button"
          className="bw-button-danger-solid"
          disabled={state.emptyingTrash}
          onClick={() => void controller.trash.confirmEmpty()}
        >
          Empty Trash
        </button>
      </div>
    </Modal>
  );
}
