import { createContext, useContext, useRef, useSyncExternalStore, type ReactNode } from "react";
import type { PageController } from "./controller";
import type { PageState } from "./pageState";

const ControllerContext = createContext<PageController | null>(null);

export function ControllerProvider({ controller, children }: { controller: PageController; children: ReactNode }) {
  return <ControllerContext.Provider value={controller}>{children}</ControllerContext.Provider>;
}

export function useController(): PageController {
  const controller = useContext(ControllerContext);
  if (!controller) throw new Error("useController outside ControllerProvider");
  return controller;
}

/** True when two values are the same, or plain objects whose own keys hold the same values. */
function shallowEqual(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) || Array.isArray(b)) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  return keys.every((key) => Object.hasOwn(right, key) && Object.is(left[key], right[key]));
}

/**
 * The slice of the page state a component reads. The component renders again only when the
 * slice changes; a selector may build a fresh object of fields each call, as objects are
 * compared field by field.
 */
export function usePageState<T>(select: (state: PageState) => T): T {
  const { store } = useController();
  const last = useRef<{ state: PageState; select: (state: PageState) => T; value: T } | null>(null);
  const snapshot = (): T => {
    const state = store.get();
    const previous = last.current;
    if (previous && previous.state === state && previous.select === select) return previous.value;
    const fresh = select(state);
    const value = previous && shallowEqual(previous.value, fresh) ? previous.value : fresh;
    last.current = { state, select, value };
    return value;
  };
  return useSyncExternalStore(store.subscribe, snapshot);
}

/** A selector of the named fields, for `usePageState(pick("view", "scanning"))`. */
export function pick<K extends keyof PageState>(...keys: K[]): (state: PageState) => Pick<PageState, K> {
  return (state) => {
    const slice = {} as Pick<PageState, K>;
    for (const key of keys) slice[key] = state[key];
    return slice;
  };
}
