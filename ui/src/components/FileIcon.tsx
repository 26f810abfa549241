import { useEffect, useState } from "react";
import { fileIconKey, fileIcons } from "../native/icons";

/** A file's native icon through the shared cache; without one, a page glyph with a type badge. */
export function FileIcon({
  path,
  size,
  shown,
  badge,
  perPath = false,
  itemId,
}: {
  path: string | null;
  /** The scanned item the path belongs to, whose exact bytes the native side acts on. */
  itemId?: string;
  size: 64 | 128;
  /** Pixels on screen. */
  shown: number;
  badge: string;
  perPath?: boolean;
}) {
  const [source, setSource] = useState<string | null>(null);
  const key = path ? fileIconKey(path, size, perPath, itemId) : null;

  useEffect(() => {
    // The last path's icon must not stay on screen while this one's is fetched.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setSource(null);
    if (!path) return;
    let live = true;
    void fileIcons.get(path, size, perPath, itemId).then((icon) => {
      if (live) setSource(icon);
    });
    return () => {
      live = false;
    };
    // The cache key carries everything the request depends on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  if (source) return <img src={source} width={shown} height={shown} alt="" className="shrink-0" draggable={false} />;
  return (
    <span
      aria-hidden="true"
      className="relative flex shrink-0 items-end justify-center rounded-md border border-line bg-white/5 text-muted"
      style={{ width: shown * 0.8, height: shown, marginInline: shown * 0.1 }}
    >
      <span
        className="mb-[12%] rounded bg-accent-fill px-1 font-mono font-bold leading-tight text-white"
        style={{ fontSize: Math.max(8, shown / 5) }}
      >
        {badge}
      </span>
    </span>
  );
}
