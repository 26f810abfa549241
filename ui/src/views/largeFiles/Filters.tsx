import type { FileClass, FileLocation, LargeFilesViewState } from "../../state/largeFiles";

const SIZES: [number, string][] = [
  [0, "Any size"],
  [100_000_000, "100 MB"],
  [500_000_000, "500 MB"],
  [1_000_000_000, "1 GB"],
  [5_000_000_000, "5 GB"],
];
const AGES: [number, string][] = [
  [0, "Any age"],
  [30, "30 days"],
  [90, "90 days"],
  [180, "180 days"],
  [365, "1 year"],
];
const LOCATIONS: [FileLocation | "all", string][] = [
  ["all", "Any location"],
  ["downloads", "Downloads"],
  ["desktop", "Desktop"],
  ["movies", "Movies"],
  ["documents", "Documents"],
  ["library", "Library"],
  ["other", "Other locations"],
];
const TYPES: [FileClass | "all", string][] = [
  ["all", "All files"],
  ["disk-image", "Disk images and installers"],
  ["archive", "Archives"],
  ["video", "Videos"],
  ["developer", "Developer files"],
  ["other", "Other"],
];

function Choice<T extends string | number>({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: T;
  options: [T, string][];
  onChange: (value: T) => void;
}) {
  return (
    <label className="flex min-w-[10rem] flex-1 flex-col gap-1 text-xs text-muted">
      {label}
      <select
        className="bw-input py-1"
        value={String(value)}
        onChange={(event) => {
          const found = options.find(([option]) => String(option) === event.target.value);
          if (found) onChange(found[0]);
        }}
      >
        {options.map(([option, text]) => (
          <option key={String(option)} value={String(option)}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

export function Filters({
  view,
  onChange,
}: {
  view: LargeFilesViewState;
  onChange: (change: Partial<LargeFilesViewState>) => void;
}) {
  return (
    <section className="bw-card flex flex-wrap gap-3 py-3" aria-label="Filters">
      <Choice
        label="Size threshold"
        value={view.minBytes}
        options={SIZES}
        onChange={(minBytes) => onChange({ minBytes })}
      />
      <Choice
        label="Age (not modified)"
        value={view.minDays}
        options={AGES}
        onChange={(minDays) => onChange({ minDays })}
      />
      <Choice
        label="Location"
        value={view.location}
        options={LOCATIONS}
        onChange={(location) => onChange({ location })}
      />
      <Choice
        label="File type"
        value={view.fileClass}
        options={TYPES}
        onChange={(fileClass) => onChange({ fileClass })}
      />
    </section>
  );
}
