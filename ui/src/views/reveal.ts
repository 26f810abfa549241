import * as commands from "../native/commands";
import { errorText } from "../native/errors";
import type { PageController } from "../state/controller";

/** Shows a path in the file manager; a failure's text goes to the error notice. */
export async function revealInFinder(controller: PageController, path: string): Promise<void> {
  try {
    await commands.revealPath(path);
  } catch (reason) {
    controller.host.showError(errorText(reason));
  }
}
