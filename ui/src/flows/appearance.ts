// The theme: the system's preference and the top bar's light/dark switch, saved at once.
import * as commands from "../native/commands";
import { errorText } from "../native/errors";
import { shownTheme } from "../state/pageState";
import type { PageHost } from "./host";

export class AppearanceFlow {
  constructor(private readonly host: PageHost) {}

  setSystemPrefersDark(dark: boolean): void {
    this.host.patch({ systemPrefersDark: dark });
  }

  async toggle(): Promise<void> {
    const host = this.host;
    const previous = host.state.pageSettings.appearance;
    const next = shownTheme(host.state) === "dark" ? "light" : "dark";
    host.patch((state) => ({ appearanceBusy: true, pageSettings: { ...state.pageSettings, appearance: next } }));
    try {
      const saved = await commands.setSettings({ ...host.state.savedSettings, appearance: next });
      host.patch((state) => ({
        savedSettings: saved,
        pageSettings: { ...state.pageSettings, appearance: saved.appearance },
      }));
    } catch (reason) {
      host.patch((state) => ({ pageSettings: { ...state.pageSettings, appearance: previous } }));
      host.showError(errorText(reason));
    } finally {
      host.patch({ appearanceBusy: false });
    }
  }
}
