import * as commands from "../native/commands";
import { errorText } from "../native/errors";
import type { PageController } from "../state/controller";

/**
 * Shows a path in the file manager, with the id of the scanned item it belongs to; a failure's text
 * goes to the error notice.
 */
export async function revealInFinder(controller: PageController, path: string, itemId?: string): Promise<void> {
  try {
    await commands.revealPath(path, itemId);
  } catch (reason) {
    controller.host.showError(errorText(reason));
  }
}
