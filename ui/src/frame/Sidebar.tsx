import { useId } from "react";
import { LineGlyph } from "../components/ToolGlyph";
import { countText } from "../format/format";
import { useController, pick, usePageState } from "../state/context";
import type { View } from "../state/pageState";
import { listedRows } from "../state/selection";

const NAVIGATION: { view: View; label: string; glyph: string }[] = [
  { view: "home", label: "Overview", glyph: "home" },
  { view: "results", label: "Cleanup", glyph: "broom" },
  { view: "developer", label: "Developer", glyph: "code" },
  { view: "large-files", label: "Large Files", glyph: "file" },
  { view: "applications", label: "Applications", glyph: "app" },
  { view: "settings", label: "Settings", glyph: "sliders" },
];

export function Sidebar() {
  const controller = useController();
  const countId = useId();
  const state = usePageState(pick("categories", "view"));
  const badge = listedRows(state.categories).filter((row) => row.bytes > 0 || row.status === "scanning").length;

  return (
    // Scrolls when enlarged text makes it taller than the window; where the text leaves the
    // workspace too little room, it narrows to its glyphs and keeps the labels for assistive
    // technology.
    <aside className="bw-sidebar bw-scroll flex w-[220px] shrink-0 flex-col overflow-y-auto border-r border-line bg-panel/60 px-3 py-4 max-[820px]:w-[190px] max-[640px]:w-14 max-[640px]:px-2">
      <div className="mb-6 flex shrink-0 items-center gap-2.5 px-1 max-[820px]:gap-2 max-[820px]:px-0 max-[640px]:justify-center">
        <img src="/app-icon.png?v=rounded" width={36} height={36} alt="" className="rounded-lg" />
        <div className="min-w-0 max-[640px]:hidden">
          <img
            src="/brackenwolde-wordmark.webp?v=3"
            width={800}
            height={254}
            alt="Brackenwolde"
            className="bw-wordmark h-auto w-[128px]"
          />
          <p className="mt-0.5 whitespace-nowrap text-[11px] leading-tight text-muted">
            Free up space.
            <br />
            Keep your Mac happy.
          </p>
        </div>
      </div>
      <nav aria-label="App" className="flex shrink-0 flex-col gap-1">
        {NAVIGATION.map(({ view, label, glyph }) => {
          const current = state.view === view;
          const counted = view === "results" && badge > 0;
          return (
            <button
              key={view}
              type="button"
              aria-current={current ? "page" : undefined}
              aria-describedby={counted ? countId : undefined}
              onClick={() => controller.navigation.navigate(view)}
              title={label}
              className={`relative flex items-center gap-2.5 rounded-lg px-3 py-2 text-left text-sm max-[640px]:justify-center max-[640px]:px-0 ${
                current ? "bg-accent/15 font-semibold text-ink" : "text-muted hover:bg-white/5 hover:text-ink"
              }`}
            >
              <LineGlyph name={glyph} />
              <span className="flex-1 max-[640px]:sr-only">{label}</span>
              {counted && (
                <>
                  {/* The bare number would run into the label in the entry's name: the label
                      names the entry, the count describes it. */}
                  <span
                    aria-hidden="true"
                    className="rounded-full bg-accent-fill px-1.5 font-mono text-[11px] text-white max-[640px]:absolute max-[640px]:-right-1 max-[640px]:-top-1"
                  >
                    {badge}
                  </span>
                  <span id={countId} hidden>
                    {countText(badge, "category", "categories")} with findings
                  </span>
                </>
              )}
            </button>
          );
        })}
      </nav>
      <button
        type="button"
        onClick={() => controller.dialogs.openPrivacy()}
        title="Privacy and safety"
        className="mt-auto flex shrink-0 items-center gap-2.5 rounded-lg border border-line px-3 py-2 text-left hover:bg-white/5 max-[820px]:gap-2 max-[820px]:px-2 max-[640px]:justify-center max-[640px]:px-0"
      >
        <LineGlyph name="lock" />
        <span className="max-[640px]:sr-only">
          <span className="block whitespace-nowrap text-sm max-[820px]:text-[13px]">Privacy and safety</span>
          <span className="block text-xs text-muted">How cleanup works</span>
        </span>
      </button>
    </aside>
  );
}
