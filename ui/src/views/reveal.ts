import * as commands from "../native/commands";
import type { PageController } from "../state/controller";

/** Shows a path in the file manager; a failure's text goes to the error notice. */
export async function revealInFinder(controller: PageController, path: string): Promise<void> {
  try {
    await commands.revealPath(path);
  } catch (reason) {
    controller.showError(String(reason));
  }
}
