// "Check for updates" in the About card runs the page's update check.
import { useController } from "../../state/context";

export function useUpdateCheck(): { checking: boolean; check: () => void } {
  const controller = useController();
  return { checking: false, check: () => controller.openComing("Check for updates") };
}
