// The Settings view's switch row and number entry.
import { useState, type ReactNode } from "react";

export function Section({ title, line, children }: { title: string; line: string; children: ReactNode }) {
  return (
    <section className="bw-card flex flex-col gap-3" aria-label={title}>
      <header>
        <h2 className="text-base font-semibold">{title}</h2>
        <p className="text-xs text-muted">{line}</p>
      </header>
      {children}
    </section>
  );
}

export function SwitchRow({
  name,
  label,
  line,
  badge,
  checked,
  disabled = false,
  onChange,
}: {
  name: string;
  label: ReactNode;
  line: string;
  badge?: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (value: boolean) => void;
}) {
  return (
    <div className="flex flex-wrap items-start gap-3 rounded-xl border border-line bg-page/40 px-3 py-2.5">
      <button
        type="button"
        role="switch"
        aria-label={name}
        aria-checked={checked}
        disabled={disabled}
        onClick={() => onChange(!checked)}
        className={`relative mt-0.5 h-5 w-9 shrink-0 rounded-full transition-colors disabled:cursor-not-allowed disabled:opacity-50 ${
          checked ? "bg-accent" : "bg-muted/40"
        }`}
      >
        <span
          aria-hidden="true"
          className={`absolute left-0 top-0.5 h-4 w-4 rounded-full bg-white shadow transition-transform ${
            checked ? "translate-x-[1.125rem]" : "translate-x-0.5"
          }`}
        />
      </button>
      {/* The badge goes under the text rather than squeezing it. */}
      <div className="min-w-0 flex-1 basis-40">
        <p className="text-sm font-semibold">{label}</p>
        <p className="text-xs text-muted">{line}</p>
      </div>
      {badge && <span className="bw-chip shrink-0">{badge}</span>}
    </div>
  );
}

/**
 * A number entry: the typed text stays while the field has focus, every change stores the
 * parsed value, and leaving the field shows the stored value again. Each change is given the
 * value the field held when the entry began, so that an entry which is not wholly a number
 * ("12abc", typed a key at a time) goes back to it instead of keeping a prefix.
 */
export function NumberEntry({
  id,
  name,
  value,
  disabled = false,
  onEntry,
}: {
  id?: string;
  name: string;
  value: number;
  disabled?: boolean;
  onEntry: (entry: string, before: number) => void;
}) {
  const [draft, setDraft] = useState<{ text: string; before: number } | null>(null);
  return (
    <input
      id={id}
      type="text"
      inputMode="numeric"
      aria-label={name}
      className="bw-input w-24 text-right font-mono"
      disabled={disabled}
      value={draft?.text ?? String(value)}
      onChange={(event) => {
        const before = draft?.before ?? value;
        setDraft({ text: event.target.value, before });
        onEntry(event.target.value, before);
      }}
      onBlur={() => setDraft(null)}
    />
  );
}
