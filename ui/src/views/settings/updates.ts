// "Check for updates" in the About card runs the page's update check.
import { useController, usePageState } from "../../state/context";

/** Checking while a check runs that is not a download. */
export function useUpdateCheck(): { checking: boolean; check: () => void } {
  const controller = useController();
  const update = usePageState((state) => state.update);
  return { checking: update.busy && update.progress === null, check: () => void controller.updates.check() };
}
