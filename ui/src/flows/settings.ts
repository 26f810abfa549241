// The Settings view's operations: edits live in pageSettings until "Save and rescan".
import * as commands from "../native/commands";
import { errorText } from "../native/errors";
import { pickFolder } from "../native/folderPicker";
import { SETTINGS_LIMITS } from "../native/settingsLimits";
import type { Settings } from "../native/types";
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

  /** Asks for notification permission first when reminders are on, saves, then rescans. */
  async saveAndRescan(): Promise<void> {
    const wanted = this.host.state.pageSettings;
    try {
      if (wanted.reminder_enabled) {
        const permission = await commands.requestNotificationPermission();
        this.host.patch({ notificationPermission: permission });
      }
      const saved = await commands.setSettings(wanted);
      this.host.patch({ pageSettings: saved, savedSettings: saved });
    } catch (reason) {
      this.host.showError(errorText(reason));
      return;
    }
    await this.scan.startFullScan();
  }
}
