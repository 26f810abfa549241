// The excluded folders: chips with shortened paths, the folder picker and the scroll hint.
import { useCallback, useEffect, useRef, useState } from "react";
import { LineGlyph } from "../../components/ToolGlyph";
import { useController, usePageState } from "../../state/context";
import { MAX_EXCLUDED_FOLDERS } from "../../flows/settings";
import { folderCount, shortenPath } from "./form";
import { Section } from "./controls";

const NARROW_QUERY = "(max-width: 600px)";

/** The hint shows while more folders are listed than fit and the end is not in sight. */
export function showsScrollHint(count: number, narrow: boolean, distanceToEnd: number): boolean {
  return count > (narrow ? 3 : 6) && distanceToEnd > 3;
}

function useNarrowWindow(): boolean {
  const [narrow, setNarrow] = useState(
    () => typeof window.matchMedia === "function" && window.matchMedia(NARROW_QUERY).matches,
  );
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const query = window.matchMedia(NARROW_QUERY);
    const onChange = (event: MediaQueryListEvent) => setNarrow(event.matches);
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, []);
  return narrow;
}

export function Exclusions() {
  const controller = useController();
  const folders = usePageState((state) => state.pageSettings.excluded_paths);
  const list = useRef<HTMLDivElement>(null);
  const narrow = useNarrowWindow();
  const [distanceToEnd, setDistanceToEnd] = useState(0);
  const measure = useCallback(() => {
    const element = list.current;
    if (element) setDistanceToEnd(element.scrollHeight - element.scrollTop - element.clientHeight);
  }, []);
  useEffect(measure, [measure, folders.length, narrow]);

  const count = folders.length;
  const scrollable = showsScrollHint(count, narrow, Infinity);
  const hint = showsScrollHint(count, narrow, distanceToEnd);
  const regionName = `${count} excluded ${count === 1 ? "folder" : "folders"}`;

  return (
    <Section title="Exclusions" line="Folders omitted from every scan result.">
      {count > 0 && <p className="text-xs text-muted">{folderCount(count)}</p>}
      {count > 0 ? (
        <div>
          <div
            ref={list}
            role="region"
            aria-label={regionName}
            tabIndex={count > 3 ? 0 : undefined}
            onScroll={measure}
            className="max-h-[15.5rem] overflow-auto pr-1 max-[600px]:max-h-[7.75rem]"
          >
            <ul className="flex flex-col gap-1.5">
              {folders.map((folder) => {
                const shown = shortenPath(folder);
                return (
                  <li
                    key={folder}
                    title={folder}
                    className="flex items-center gap-2 rounded-lg border border-line bg-page/40 px-2.5 py-1.5"
                  >
                    <LineGlyph name="folder" size={16} className="shrink-0 text-muted" />
                    <span className="min-w-0 flex-1 truncate font-mono text-xs">{shown}</span>
                    <button
                      type="button"
                      className="bw-icon-button h-6 w-6"
                      aria-label={`Remove ${shown}`}
                      onClick={() => controller.settings.removeExcludedFolder(folder)}
                    >
                      <span aria-hidden="true">×</span>
                    </button>
                  </li>
                );
              })}
            </ul>
          </div>
          {/* Under the list's lower edge, never over a path; its line stays reserved while the
              list can scroll, so nothing below moves when the end comes into sight. */}
          {scrollable && (
            <p
              aria-hidden={!hint}
              className={`bw-scroll-hint border-t border-line pt-1 text-center text-[11px] text-muted ${hint ? "" : "invisible"}`}
            >
              Scroll for more
            </p>
          )}
        </div>
      ) : (
        <p className="text-sm text-muted">
          No custom exclusions. Documents, credentials, and system paths remain protected automatically.
        </p>
      )}
      <div>
        <button
          type="button"
          className="bw-button-secondary"
          disabled={count >= MAX_EXCLUDED_FOLDERS}
          onClick={() => void controller.settings.addExcludedFolder()}
        >
          <LineGlyph name="folder" size={14} /> Add folder
        </button>
      </div>
      <p className="text-xs text-muted">
        Overlapping cleanup items are omitted from results, even when an excluded folder is nested inside them. Built-in
        protection cannot be removed.
      </p>
    </Section>
  );
}
