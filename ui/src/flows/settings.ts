// The Settings view's operations: edits live in pageSettings until "Save and rescan".
import * as commands from "../native/commands";
import { errorText } from "../native/errors";
import { pickFolder } from "../native/folderPicker";
import { SETTINGS_LIMITS } from "../native/settingsLimits";
import type { Settings } from "../native/types";
import { IDLE_SETTINGS_SAVE, type SettingsSaveState } from "../state/pageState";
import { nextFromNow } from "../state/reminders";
import type { PageHost } from "./host";
import type { ScanFlow } from "./scan";

export const PICKER_TITLE = "Exclude a folder from scans";
/** The native side refuses more; the page stops at the same count. */
export const MAX_EXCLUDED_FOLDERS = SETTINGS_LIMITS.excluded_paths.max_count;

type BooleanKey = {
  [K in keyof Settings]: Settings[K] extends boolean ? K : never;
}[keyof Settings];

export class SettingsFlow {
  constructor(
    private readonly host: PageHost,
    private readonly scan: ScanFlow,
  ) {}

  edit(change: (settings: Settings) => Settings): void {
    this.host.patch((state) => ({ pageSettings: change(state.pageSettings) }));
  }

  /** Switching reminders on schedules the next one from now; off clears it. */
  setSwitch(key: BooleanKey, value: boolean): void {
    this.edit((settings) => {
      const next = { ...settings, [key]: value };
      if (key === "reminder_enabled") next.reminder_next_at_ms = value ? nextFromNow(next) : null;
      return next;
    });
  }

  /** A new interval or unit counts the next reminder from now. */
  setReminderInterval(value: number, unit: string): void {
    this.edit((settings) => {
      if (settings.reminder_interval_value === value && settings.reminder_interval_unit === unit) return settings;
      const next = { ...settings, reminder_interval_value: value, reminder_interval_unit: unit };
      return { ...next, reminder_next_at_ms: nextFromNow(next) };
    });
  }

  async addExcludedFolder(): Promise<void> {
    if (this.host.state.pageSettings.excluded_paths.length >= MAX_EXCLUDED_FOLDERS) return;
    let picked: string | null;
    try {
      picked = await pickFolder(PICKER_TITLE);
    } catch {
      // A failed chooser changes nothing, like a cancelled one.
      return;
    }
    if (picked === null) return;
    const folder = picked;
    this.edit((settings) =>
      settings.excluded_paths.includes(folder) || settings.excluded_paths.length >= MAX_EXCLUDED_FOLDERS
        ? settings
        : { ...settings, excluded_paths: [...settings.excluded_paths, folder] },
    );
  }

  removeExcludedFolder(folder: string): void {
    this.edit((settings) => ({
      ...settings,
      excluded_paths: settings.excluded_paths.filter((entry) => entry !== folder),
    }));
  }

  /**
   * Asks for notification permission first when reminders are on, saves, then rescans. The
   * permission prompt can wait long for an answer; without one nothing is saved, and the
   * reminder switch shows what is stored.
   */
  async saveAndRescan(): Promise<void> {
    if (this.host.state.settingsSave.step !== "idle") return;
    const wanted = this.host.state.pageSettings;
    const endUnsaved = (notSaved: SettingsSaveState["notSaved"], reason: unknown) => {
      this.host.patch({ settingsSave: { step: "idle", notSaved } });
      this.host.showError(errorText(reason));
    };
    if (wanted.reminder_enabled) {
      this.host.patch({ settingsSave: { step: "asking-permission", notSaved: null } });
      try {
        const permission = await commands.requestNotificationPermission();
        this.host.patch({ notificationPermission: permission });
      } catch (reason) {
        this.host.patch(({ pageSettings, savedSettings }) =>
          pageSettings.reminder_enabled === savedSettings.reminder_enabled
            ? {}
            : {
                pageSettings: {
                  ...pageSettings,
                  reminder_enabled: savedSettings.reminder_enabled,
                  reminder_next_at_ms: savedSettings.reminder_next_at_ms,
                },
              },
        );
        endUnsaved("no-permission-answer", reason);
        return;
      }
    }
    this.host.patch({ settingsSave: { step: "saving", notSaved: null } });
    try {
      const saved = await commands.setSettings(wanted);
      this.host.patch({ pageSettings: saved, savedSettings: saved, settingsSave: IDLE_SETTINGS_SAVE });
    } catch (reason) {
      endUnsaved("refused", reason);
      return;
    }
    await this.scan.startFullScan();
  }
}
