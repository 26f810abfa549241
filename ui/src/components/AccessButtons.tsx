import { useController } from "../state/context";

/** "Open Settings" and "I’ve Granted Access", in the notice and in the dialog alike. */
export function AccessButtons() {
  const controller = useController();
  return (
    <>
      <button type="button" className="bw-button-secondary" onClick={() => void controller.trash.openSettings()}>
        Open Settings
      </button>
      <button type="button" className="bw-button-primary" onClick={() => void controller.trash.confirmGranted()}>
        I’ve Granted Access
      </button>
    </>
  );
}
