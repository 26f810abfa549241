import { useSyncExternalStore } from "react";

// Where enlarged text leaves the window this few CSS pixels high, a bar fixed below the view would
// take much of it: such bars follow the content there instead (see .bw-sticky-bar).
export const SHORT_WINDOW = "(max-height: 440px)";

/** Whether the window matches a media query, following it as the window or its zoom changes. */
export function useMediaQuery(query: string): boolean {
  return useSyncExternalStore(
    (notify) => {
      if (typeof window.matchMedia !== "function") return () => {};
      const list = window.matchMedia(query);
      list.addEventListener("change", notify);
      return () => list.removeEventListener("change", notify);
    },
    () => typeof window.matchMedia === "function" && window.matchMedia(query).matches,
  );
}
