import { act, render } from "@testing-library/react";
import { App } from "../App";
import { installBridge } from "../native/bridge";
import { PageController } from "../state/controller";
import { FakeBridge } from "./fakeBridge";

/** A bridge answering the boot's commands, with a scan that starts and never reports. */
export function bootedBridge(settings: Record<string, unknown> = {}): FakeBridge {
  return new FakeBridge()
    .on("get_app_version", () => "0.2.4")
    .on("get_lifetime_stats", () => ({
      lifetime_freed_bytes: 0,
      lifetime_cleans: 0,
      first_clean_at: null,
      last_clean_at: null,
    }))
    .on("get_volumes", () => [
      { name: "Macintosh HD", mount: "/", total_bytes: 500e9, used_bytes: 300e9, free_bytes: 200e9 },
    ])
    .on("get_settings", () => ({ permission_setup_complete: true, ...settings }))
    .on("get_notification_permission_status", () => "denied")
    .on("scan_disk", () => ({ job_id: "scan-1" }))
    .on("set_settings", (args) => args.settings)
    .on("plugin:updater|check", () => null);
}

/** Renders the page on the bridge and lets the boot settle (the scan stays running). */
export async function renderPage(bridge: FakeBridge): Promise<PageController> {
  installBridge(bridge);
  const controller = new PageController();
  render(<App controller={controller} />);
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  return controller;
}

/** Lets pending replies and the renders they cause run. */
export const settle = () =>
  act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });

/** Renders the page with the first-run gate answered later: no scan runs, the splash is gone. */
export async function mountPage(bridge: FakeBridge): Promise<PageController> {
  const controller = await renderPage(bridge);
  act(() => {
    controller.dialogs.close("first-scan");
    controller.finishSplash();
  });
  return controller;
}
