import { LineGlyph } from "../components/ToolGlyph";
import { formatBytes } from "../format/format";
import type { Appearance, Settings as SettingsRecord } from "../native/types";
import { useController, pick, usePageState } from "../state/context";
import type { PageController } from "../state/controller";
import type { SettingsSaveState } from "../state/pageState";
import { Exclusions } from "./settings/Exclusions";
import { NumberEntry, Section, SwitchRow } from "./settings/controls";
import {
  REMINDER_INTERVAL,
  TUNING_FIELDS,
  parseNumberEntry,
  permissionLine,
  shownFieldValue,
  tierSwitchLocked,
  withFieldEntry,
  type TierSwitch,
} from "./settings/form";
import { useUpdateCheck } from "./settings/updates";

const SCOPE_SWITCHES: {
  key: TierSwitch | "expert_mode";
  name: string;
  label: string;
  line: string;
  badge: string;
}[] = [
  {
    key: "scan_safe",
    name: "Scan safe categories",
    label: "Safe",
    line: "Caches, logs, and low-risk temporary files.",
    badge: "Recommended",
  },
  {
    key: "scan_rebuildable",
    name: "Scan rebuildable categories",
    label: "Rebuildable",
    line: "Generated files that macOS and apps can recreate.",
    badge: "Recommended",
  },
  {
    key: "scan_optional",
    name: "Scan review categories",
    label: "Review",
    line: "Large files, old installers, and application leftovers.",
    badge: "Your choice",
  },
  {
    key: "expert_mode",
    name: "Include advanced application matches",
    label: "Advanced matches",
    line: "Show system-adjacent application leftovers for extra review.",
    badge: "Review carefully",
  },
];

const APPEARANCES: { value: Appearance; label: string }[] = [
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
  { value: "system", label: "System" },
];

export function Settings() {
  const controller = useController();
  const state = usePageState(pick("appVersion", "notificationPermission", "pageSettings", "scanning", "settingsSave"));
  const settings = state.pageSettings;

  return (
    <div className="bw-view mx-auto flex max-w-[1100px] flex-col gap-4 p-6 max-[640px]:p-3">
      <header>
        <h1 className="text-2xl font-semibold tracking-tight">Settings</h1>
        <p className="mt-1 text-sm text-muted">
          Configure what Brackenwolde scans, what stays out, and how cleanup is confirmed.
        </p>
      </header>
      <div className="grid grid-cols-2 items-start gap-4 max-[980px]:grid-cols-1">
        <div className="flex min-w-0 flex-col gap-4">
          <ScanScope controller={controller} settings={settings} />
          <Safety controller={controller} settings={settings} />
          <Tuning controller={controller} settings={settings} />
        </div>
        <div className="flex min-w-0 flex-col gap-4">
          <Exclusions />
          <Reminders controller={controller} settings={settings} permission={state.notificationPermission} />
          <AppearanceSection controller={controller} appearance={settings.appearance} />
          <DataAndPrivacy controller={controller} />
          <About version={state.appVersion} />
        </div>
      </div>
      <SaveBar controller={controller} scanning={state.scanning} save={state.settingsSave} />
    </div>
  );
}

interface SectionProps {
  controller: PageController;
  settings: SettingsRecord;
}

function ScanScope({ controller, settings }: SectionProps) {
  return (
    <Section title="Scan scope" line="Choose which storage categories are included.">
      {SCOPE_SWITCHES.map(({ key, name, label, line, badge }) => (
        <SwitchRow
          key={key}
          name={name}
          label={label}
          line={line}
          badge={badge}
          checked={settings[key]}
          disabled={key !== "expert_mode" && tierSwitchLocked(settings, key)}
          onChange={(value) => controller.settings.setSwitch(key, value)}
        />
      ))}
    </Section>
  );
}

function Safety({ controller, settings }: SectionProps) {
  return (
    <Section title="Safety" line="Controls that prevent accidental cleanup.">
      <SwitchRow
        name="Always preview before moving files"
        label="Always preview before moving"
        line="Review exact items and sizes before anything changes."
        badge="Required"
        checked
        disabled
        onChange={() => {}}
      />
      <SwitchRow
        name="Confirm large cleanups"
        label={`Confirm cleanups over ${formatBytes(settings.confirm_large_bytes)}`}
        line="Show an extra confirmation before moving a large selection."
        checked={settings.confirm_large_items}
        onChange={(value) => controller.settings.setSwitch("confirm_large_items", value)}
      />
      <SwitchRow
        name="Skip typing DELETE for permanent deletes"
        label="Skip typing DELETE"
        line="Use a confirmation dialog instead of typing DELETE for permanent deletes."
        checked={settings.skip_delete_phrase}
        onChange={(value) => controller.settings.setSwitch("skip_delete_phrase", value)}
      />
      <div className="flex gap-2.5 rounded-xl bg-accent/10 px-3 py-2.5">
        <LineGlyph name="trash" size={16} className="mt-0.5 shrink-0 text-accent" />
        <div>
          <p className="text-sm font-semibold">Files move to macOS Trash.</p>
          <p className="text-xs text-muted">
            Standard cleanup can be restored until Trash is emptied. Permanent deletion requires typing DELETE, or a
            confirmation dialog if you enable the option above.
          </p>
        </div>
      </div>
    </Section>
  );
}

function Tuning({ controller, settings }: SectionProps) {
  return (
    <Section title="Scan tuning" line="Thresholds for large files and developer storage.">
      {TUNING_FIELDS.map((field) => (
        <div key={field.id} className="flex items-center gap-3">
          <label htmlFor={`setting-${field.id}`} className="min-w-0 flex-1">
            <span className="block text-sm font-semibold">{field.label}</span>
            <span className="block text-xs text-muted">{field.line}</span>
          </label>
          <NumberEntry
            id={`setting-${field.id}`}
            name={field.label}
            value={shownFieldValue(field, settings)}
            onEntry={(entry, before) =>
              controller.settings.edit((current) => withFieldEntry(field, current, entry, before))
            }
          />
          <span className="w-14 text-xs text-muted">{field.unit}</span>
        </div>
      ))}
    </Section>
  );
}

function Reminders({ controller, settings, permission }: SectionProps & { permission: string }) {
  const enabled = settings.reminder_enabled;
  return (
    <Section title="Scan reminders" line="Get a gentle prompt to check storage again.">
      <SwitchRow
        name="Enable scan reminders"
        label="Storage check reminders"
        line={permissionLine(enabled, permission)}
        checked={enabled}
        onChange={(value) => controller.settings.setSwitch("reminder_enabled", value)}
      />
      <div className="flex items-center gap-2 text-sm">
        <span>Every</span>
        <NumberEntry
          name="Reminder interval"
          value={settings.reminder_interval_value}
          disabled={!enabled}
          onEntry={(entry, before) =>
            controller.settings.setReminderInterval(
              parseNumberEntry(entry, before, REMINDER_INTERVAL.min, REMINDER_INTERVAL.max),
              settings.reminder_interval_unit,
            )
          }
        />
        <select
          className="bw-input py-1"
          aria-label="Reminder interval unit"
          disabled={!enabled}
          value={settings.reminder_interval_unit}
          onChange={(event) =>
            controller.settings.setReminderInterval(settings.reminder_interval_value, event.target.value)
          }
        >
          <option value="days">days</option>
          <option value="weeks">weeks</option>
          <option value="months">months</option>
        </select>
      </div>
    </Section>
  );
}

function AppearanceSection({ controller, appearance }: { controller: PageController; appearance: Appearance }) {
  return (
    <Section title="Appearance" line="Match your preferred Mac theme.">
      <div role="radiogroup" aria-label="Appearance" className="flex flex-wrap gap-2">
        {APPEARANCES.map(({ value, label }) => (
          <label
            key={value}
            className={`flex flex-1 cursor-pointer items-center justify-center gap-2 rounded-lg border px-3 py-2 text-sm ${
              appearance === value ? "border-accent bg-accent/10 font-semibold" : "border-line text-muted"
            }`}
          >
            <input
              type="radio"
              name="appearance"
              value={value}
              className="accent-[rgb(var(--bw-accent-rgb))]"
              checked={appearance === value}
              onChange={() => controller.settings.edit((settings) => ({ ...settings, appearance: value }))}
            />
            {label}
          </label>
        ))}
      </div>
    </Section>
  );
}

function DataAndPrivacy({ controller }: { controller: PageController }) {
  const points = [
    "No analytics or advertising trackers",
    "No file uploads",
    "Feedback is sent only when you submit it from Help",
  ];
  return (
    <Section title="Data and privacy" line="Brackenwolde is designed to stay local and private.">
      <ul className="flex flex-col gap-1.5 text-sm">
        {points.map((point) => (
          <li key={point} className="flex items-center gap-2">
            <LineGlyph name="shield" size={16} className="shrink-0 text-safe" />
            {point}
          </li>
        ))}
      </ul>
      <div>
        <button type="button" className="bw-button-secondary" onClick={() => controller.dialogs.openPrivacy()}>
          Open privacy and safety
        </button>
      </div>
    </Section>
  );
}

function About({ version }: { version: string }) {
  const update = useUpdateCheck();
  return (
    <section className="bw-card flex items-center gap-4" aria-label="About">
      <img src="/app-icon.png?v=rounded" width={58} height={58} alt="" className="h-[58px] w-[58px] rounded-xl" />
      <div className="min-w-0 flex-1">
        <p className="bw-brand text-lg font-semibold" translate="no">
          Brackenwolde
        </p>
        <p className="text-xs text-muted">Version {version}</p>
      </div>
      <button
        type="button"
        className="bw-button-secondary"
        aria-busy={update.checking}
        disabled={update.checking}
        onClick={update.check}
      >
        {update.checking ? "Checking update…" : "Check for updates"}
      </button>
    </section>
  );
}

/** What the save bar says of a save under way, or of the last one that saved nothing. */
function saveLine(save: SettingsSaveState): string | null {
  if (save.step === "asking-permission") {
    return "Waiting for your answer to the notification permission request. Nothing is saved until then.";
  }
  if (save.notSaved === "no-permission-answer") {
    return "Nothing was saved: the notification permission request ended without an answer. Scan reminders show as saved.";
  }
  if (save.notSaved === "refused") return "Nothing was saved. Your changes stay in the form.";
  return null;
}

function SaveBar({
  controller,
  scanning,
  save,
}: {
  controller: PageController;
  scanning: boolean;
  save: SettingsSaveState;
}) {
  const saving = save.step !== "idle";
  const line = saveLine(save);
  return (
    <section className="bw-card bw-sticky-bar flex flex-wrap items-center gap-3 py-3" aria-label="Save settings">
      <div className="min-w-0 flex-1 basis-48 text-sm">
        <p className="text-muted">Scan changes apply after saving; appearance previews immediately.</p>
        <p aria-live="polite" className={save.notSaved ? "text-danger" : "text-muted"}>
          {line}
        </p>
      </div>
      <button
        type="button"
        className="bw-button-primary"
        aria-busy={saving}
        disabled={scanning || saving}
        onClick={() => void controller.settings.saveAndRescan()}
      >
        {saving ? "Saving…" : scanning ? "Scanning…" : "Save and rescan"}
      </button>
    </section>
  );
}
