// The Settings view's operations: edits live in pageSettings until "Save and rescan".
import * as commands from "../native/commands";
import { pickFolder } from "../native/folderPicker";
import { SETTINGS_LIMITS } from "../native/settingsLimits";
import type { Settings } from "../native/types";
import type { PageController } from "./controller";
import { nextFromNow } from "./reminders";

export const PICKER_TITLE = "Exclude a folder from scans";
/** The native side refuses more; the page stops at the same count. */
export const MAX_EXCLUDED_FOLDERS = SETTINGS_LIMITS.excluded_paths.max_count;

type BooleanKey = {
  [K in keyof Settings]: Settings[K] extends boolean ? K : never;
}[keyof Settings];

function text(reason: unknown): string {
  return typeof reason === "string" ? reason : reason instanceof Error ? reason.message : String(reason);
}

export function editSettings(controller: PageController, change: (settings: Settings) => Settings): void {
  controller.store.update((state) => {
    const pageSettings = change(state.pageSettings);
    return pageSettings === state.pageSettings ? state : { ...state, pageSettings };
  });
}

/** Switching reminders on schedules the next one from now; off clears it. */
export function setSwitch(controller: PageController, key: BooleanKey, value: boolean): void {
  editSettings(controller, (settings) => {
    const next = { ...settings, [key]: value };
    if (key === "reminder_enabled") next.reminder_next_at_ms = value ? nextFromNow(next) : null;
    return next;
  });
}

/** A new interval or unit counts the next reminder from now. */
export function setReminderInterval(controller: PageController, value: number, unit: string): void {
  editSettings(controller, (settings) => {
    if (settings.reminder_interval_value === value && settings.reminder_interval_unit === unit) return settings;
    const next = { ...settings, reminder_interval_value: value, reminder_interval_unit: unit };
    return { ...next, reminder_next_at_ms: nextFromNow(next) };
  });
}

export async function addExcludedFolder(controller: PageController): Promise<void> {
  if (controller.state.pageSettings.excluded_paths.length >= MAX_EXCLUDED_FOLDERS) return;
  let picked: string | null;
  try {
    picked = await pickFolder(PICKER_TITLE);
  } catch {
    // A failed chooser changes nothing, like a cancelled one.
    return;
  }
  if (picked === null) return;
  const folder = picked;
  editSettings(controller, (settings) =>
    settings.excluded_paths.includes(folder) || settings.excluded_paths.length >= MAX_EXCLUDED_FOLDERS
      ? settings
      : { ...settings, excluded_paths: [...settings.excluded_paths, folder] },
  );
}

export function removeExcludedFolder(controller: PageController, folder: string): void {
  editSettings(controller, (settings) => ({
    ...settings,
    excluded_paths: settings.excluded_paths.filter((entry) => entry !== folder),
  }));
}

/** Asks for notification permission first when reminders are on, saves, then rescans. */
export async function saveAndRescan(controller: PageController): Promise<void> {
  const wanted = controller.state.pageSettings;
  try {
    if (wanted.reminder_enabled) {
      const permission = await commands.requestNotificationPermission();
      controller.store.update((state) => ({ ...state, notificationPermission: permission }));
    }
    const saved = await commands.setSettings(wanted);
    controller.store.update((state) => ({ ...state, pageSettings: saved, savedSettings: saved }));
  } catch (reason) {
    controller.showError(text(reason));
    return;
  }
  await controller.startFullScan();
}
