import { useController, pick, usePageState } from "../state/context";
import { trashFigure } from "../state/trash";

/** The Trash figure with its tooltip; each view decides when it may be pressed. */
export function EmptyTrashButton({ disabled }: { disabled: boolean }) {
  const controller = useController();
  const { categories } = usePageState(pick("categories"));
  const trash = trashFigure(categories);
  return (
    <button
      type="button"
      className="bw-button-secondary"
      title={trash.tooltip}
      disabled={disabled}
      onClick={() => controller.trash.start()}
    >
      Empty Trash <span className="ml-1 font-mono text-xs text-muted">{trash.short}</span>
    </button>
  );
}
