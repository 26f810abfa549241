import { act, render } from "@testing-library/react";
import { App } from "../App";
import { installBridge } from "../native/bridge";
import { PageController } from "../state/controller";
import type { LifetimeStats } from "../native/types";
import { contractDocument, replyDocumentName } from "./contract";
import { FakeBridge } from "./fakeBridge";

/** A bridge answering the boot's commands from the contract, with a scan that starts and never reports. */
export function bootedBridge(settings: Record<string, unknown> = {}): FakeBridge {
  const reply = (cmd: string) => () => contractDocument(replyDocumentName(cmd));
  return new FakeBridge()
    .on("get_app_version", reply("get_app_version"))
    .on("get_lifetime_stats", () => ({
      ...contractDocument<LifetimeStats>("commands/get_lifetime_stats"),
      lifetime_freed_bytes: 0,
      lifetime_cleans: 0,
      first_clean_at: null,
      last_clean_at: null,
    }))
    .on("get_volumes", reply("get_volumes"))
    .on("get_settings", () => ({ permission_setup_complete: true, ...settings }))
    .on("get_notification_permission_status", reply("get_notification_permission_status"))
    .on("scan_disk", reply("scan_disk"))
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
