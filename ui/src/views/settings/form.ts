// The Settings form's rules: number fields, the tier switches, the exclusions and the texts that
// follow the notification permission. The native side checks the record again on save.
import { SETTINGS_LIMITS } from "../../native/settingsLimits";
import type { Settings } from "../../native/types";

export const MEGABYTE = 1_048_576;

// Plain decimal notation only: "12abc", "0x10" and "Infinity" are not numbers a user means.
const DECIMAL = /^[+-]?(\d+(\.\d*)?|\.\d+)(e[+-]?\d+)?$/i;

/**
 * A typed entry as the field's integer: an entry that is blank or not wholly a finite number keeps
 * `current`, the value the field held before the entry began.
 */
export function parseNumberEntry(entry: string, current: number, min: number, max: number): number {
  const trimmed = entry.trim();
  if (!DECIMAL.test(trimmed)) return current;
  const number = Number(trimmed);
  if (!Number.isFinite(number)) return current;
  return Math.min(max, Math.max(min, Math.trunc(number)));
}

type NumberKey = "downloads_age_days" | "large_file_min_bytes" | "large_file_age_days" | "keep_android_avds";

export interface NumberField {
  id: string;
  label: string;
  line: string;
  min: number;
  max: number;
  unit: string;
  key: NumberKey;
  /** Bytes shown and typed in megabytes. */
  megabytes?: boolean;
}

export const TUNING_FIELDS: readonly NumberField[] = [
  {
    id: "downloads-age",
    label: "Old installers",
    line: "Include installers older than this.",
    ...SETTINGS_LIMITS.downloads_age_days,
    unit: "days",
    key: "downloads_age_days",
  },
  {
    id: "large-file-minimum",
    label: "Large file minimum",
    line: "Files at this size qualify; older files may qualify too.",
    min: SETTINGS_LIMITS.large_file_min_bytes.min / MEGABYTE,
    // The field's own bound: the native side holds no maximum.
    max: 10_000_000,
    unit: "MB",
    key: "large_file_min_bytes",
    megabytes: true,
  },
  {
    id: "large-file-age",
    label: "Old file age",
    line: "Files at least 10 MB can qualify after this many days.",
    ...SETTINGS_LIMITS.large_file_age_days,
    unit: "days",
    key: "large_file_age_days",
  },
  {
    id: "android-avds",
    label: "Keep Android AVDs",
    line: "Newest emulators that remain untouched. Set 0 to review all.",
    ...SETTINGS_LIMITS.keep_android_avds,
    unit: "devices",
    key: "keep_android_avds",
  },
];

export function shownFieldValue(field: NumberField, settings: Settings): number {
  const stored = settings[field.key];
  return field.megabytes ? Math.round(stored / MEGABYTE) : stored;
}

/** The record after typing `entry` into a field that showed `before` when the entry began. */
export function withFieldEntry(field: NumberField, settings: Settings, entry: string, before: number): Settings {
  const value = parseNumberEntry(entry, before, field.min, field.max);
  const stored = field.megabytes ? value * MEGABYTE : value;
  if (field.megabytes && value === shownFieldValue(field, settings)) return settings;
  return stored === settings[field.key] ? settings : { ...settings, [field.key]: stored };
}

/** The reminder interval's range, in its unit. */
export const REMINDER_INTERVAL = SETTINGS_LIMITS.reminder_interval_value;

export const TIER_SWITCHES = ["scan_safe", "scan_rebuildable", "scan_optional"] as const;
export type TierSwitch = (typeof TIER_SWITCHES)[number];

/** The tier switch that is the only one still on stays on. */
export function tierSwitchLocked(settings: Settings, key: TierSwitch): boolean {
  return settings[key] && TIER_SWITCHES.filter((other) => settings[other]).length === 1;
}

/** "/Users/<name>/rest" shows as "~/rest". */
export function shortenPath(path: string): string {
  if (!path.startsWith("/Users/")) return path;
  let slash = -1;
  for (let seen = 0; seen < 3; seen += 1) {
    slash = path.indexOf("/", slash + 1);
    if (slash === -1) return path;
  }
  return `~/${path.slice(slash + 1)}`;
}

export function permissionLine(enabled: boolean, permission: string): string {
  if (!enabled) return "Turn on to schedule a macOS reminder.";
  switch (permission) {
    case "granted":
      return "macOS notifications allowed. Save changes to schedule reminders while the app is closed.";
    case "denied":
      return "macOS notifications are off. Allow Brackenwolde in System Settings; in-app reminders still work.";
    case "no-service":
      // Allowed, but nothing on this desktop can show a notification.
      return "No notification service is running on this desktop. In-app reminders still work.";
    case "unavailable":
      return "System notifications need the installed app. In-app reminders still work in development.";
    default:
      return "Save to allow macOS notifications. In-app reminders still work.";
  }
}

export const folderCount = (count: number) => `${count} ${count === 1 ? "folder" : "folders"}`;
