// Where the toast stack may stand: over the workspace, clear of the view's own action bar.
import { useLayoutEffect, useState, type RefObject } from "react";

/** A view's action bar at its foot: a sticky one, or the Cleanup bar where a short window keeps it in the view. */
export const ACTION_BAR = ".bw-sticky-bar, .bw-actionbar";

export interface Box {
  top: number;
  bottom: number;
}

/**
 * How far above the foot of the workspace the stack must stand so that the view's action bar,
 * where it shows, stays uncovered. A bar with room below it for the whole stack (a short view)
 * leaves the stack at the foot.
 */
export function liftOverBar(workspace: Box, bar: Box | null, stackHeight: number, margin: number): number {
  if (bar === null || bar.bottom <= bar.top) return 0;
  if (bar.bottom <= workspace.top || bar.top >= workspace.bottom) return 0;
  if (workspace.bottom - bar.bottom >= stackHeight + 2 * margin) return 0;
  return workspace.bottom - bar.top;
}

/**
 * The lift of the stack in `stack` holding `count` toasts, followed while there are any: as the
 * view scrolls, resizes or changes, its action bar comes, goes and moves.
 */
export function useBarLift(stack: RefObject<HTMLElement>, count: number, margin: number): number {
  const [lift, setLift] = useState(0);
  useLayoutEffect(() => {
    const area = stack.current?.parentElement;
    const workspace = area?.querySelector("main");
    if (count === 0 || !area || !workspace) return;
    const measure = () => {
      const bar = workspace.querySelector(ACTION_BAR);
      setLift(
        liftOverBar(
          area.getBoundingClientRect(),
          bar ? bar.getBoundingClientRect() : null,
          stack.current?.scrollHeight ?? 0,
          margin,
        ),
      );
    };
    let frame: number | null = null;
    const later = () => {
      if (frame === null)
        frame = requestAnimationFrame(() => {
          frame = null;
          measure();
        });
    };
    measure();
    workspace.addEventListener("scroll", later, { passive: true });
    const resized = typeof ResizeObserver === "function" ? new ResizeObserver(later) : null;
    resized?.observe(area);
    resized?.observe(workspace);
    if (stack.current) resized?.observe(stack.current);
    // A bar that shows, hides or grows with its text.
    const changed = new MutationObserver(later);
    changed.observe(workspace, { childList: true, subtree: true, characterData: true });
    return () => {
      if (frame !== null) cancelAnimationFrame(frame);
      workspace.removeEventListener("scroll", later);
      resized?.disconnect();
      changed.disconnect();
    };
  }, [stack, count, margin]);
  // Measured again before the next toast shows.
  return count === 0 ? 0 : lift;
}
