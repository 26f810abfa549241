// The disk figures the frame shows: mounted volumes and what cleaning has freed so far.
import * as commands from "../native/commands";
import { errorText } from "../native/errors";
import type { PageHost } from "./host";

export async function refreshVolumes(host: PageHost): Promise<void> {
  try {
    const volumes = await commands.getVolumes();
    host.patch({ volumes });
  } catch (reason) {
    host.showError(errorText(reason));
  }
}

export async function refreshLifetimeStats(host: PageHost): Promise<void> {
  try {
    const lifetimeStats = await commands.getLifetimeStats();
    host.patch({ lifetimeStats });
  } catch {
    // The top bar simply shows no reclaimed figure.
  }
}
