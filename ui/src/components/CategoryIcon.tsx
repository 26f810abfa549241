import { useEffect, useState } from "react";
import { CategoryIconCache, categoryIcons } from "../native/icons";
import type { CategoryRow } from "../state/selection";
import { CURATED_ICONS, LineGlyph, ToolGlyph } from "./ToolGlyph";

const OVERVIEW_FALLBACK: Record<string, string> = {
  app_leftovers: "app",
  large_files: "folder",
  trash: "trash",
};

/** Curated glyph first; the Overview falls back to kind glyphs, the Cleanup rows to native icons. */
export function CategoryIcon({ row, place }: { row: CategoryRow; place: "overview" | "cleanup" }) {
  const curated = CURATED_ICONS[row.category_id];
  const wantsNative =
    place === "cleanup" && !curated && row.bytes > 0 && (row.status === "ready" || row.status === "partial");
  const [native, setNative] = useState<string | null>(null);
  const key = CategoryIconCache.key(row);

  useEffect(() => {
    if (!wantsNative) return;
    let live = true;
    void categoryIcons.get(row).then((source) => {
      if (live) setNative(source);
    });
    return () => {
      live = false;
    };
    // The key carries everything the request depends on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [wantsNative, key]);

  const frame = "flex h-8 w-8 shrink-0 items-center justify-center rounded-lg";
  if (curated)
    return (
      <span className={frame}>
        <ToolGlyph name={curated} />
      </span>
    );
  if (place === "overview")
    return (
      <span className={`${frame} bg-white/5 text-muted`}>
        <LineGlyph name={OVERVIEW_FALLBACK[row.category_id] ?? "magnifier"} />
      </span>
    );
  if (native) return <img src={native} width={32} height={32} alt="" className="h-8 w-8 shrink-0" />;
  return (
    <span className={`${frame} bg-white/5 text-muted`}>
      <LineGlyph name="shield" />
    </span>
  );
}
