// A dialog on a scrim. Focus-managed dialogs take focus, keep Tab inside, and hand focus back
// when the last of them closes: to the element that opened them, or, when that is gone or
// disabled, to the view's heading.
import { useEffect, useRef, type ReactNode } from "react";
import { canTakeFocus, focusables, focusInside, focusView, openerInsideDialog, openerOfDialog } from "./focus";

let openCount = 0;
let returnFocus: HTMLElement | null = null;

export function Modal({
  label,
  children,
  className = "",
  trapFocus = true,
  role = "dialog",
}: {
  label: string;
  children: ReactNode;
  className?: string;
  trapFocus?: boolean;
  role?: "dialog" | "alertdialog";
}) {
  const dialog = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!trapFocus) return;
    // One dialog opened from another (a final confirmation over the review) hands focus back to
    // the control in it that opened it; the last to close, to the control outside them all.
    const nestedOpener = openCount === 0 ? null : openerInsideDialog();
    if (openCount === 0) returnFocus = openerOfDialog();
    openCount += 1;
    if (dialog.current) focusInside(dialog.current);
    return () => {
      openCount = Math.max(0, openCount - 1);
      if (openCount !== 0) {
        if (canTakeFocus(nestedOpener)) nestedOpener.focus();
        return;
      }
      if (canTakeFocus(returnFocus)) returnFocus.focus();
      else focusView();
      returnFocus = null;
    };
  }, [trapFocus]);

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (!trapFocus || event.key !== "Tab" || !dialog.current) return;
    const list = focusables(dialog.current);
    if (list.length === 0) {
      event.preventDefault();
      return;
    }
    const first = list[0] as HTMLElement;
    const last = list[list.length - 1] as HTMLElement;
    const active = document.activeElement;
    if (event.shiftKey && (active === first || !dialog.current.contains(active))) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (active === last || !dialog.current.contains(active))) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div className="bw-scrim fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-6 max-[640px]:p-2 [@media(max-height:480px)]:p-2">
      {/* When enlarged text leaves no room, the whole panel scrolls, so that its footer buttons
          stay inside it and within reach. */}
      <div
        ref={dialog}
        role={role}
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        onKeyDown={onKeyDown}
        className={`bw-panel bw-scroll flex max-h-full flex-col overflow-y-auto rounded-2xl border border-line bg-panel text-ink shadow-2xl outline-none ${className}`}
      >
        {/* A dialog's header heads the dialog, not the page: inside a sectioning element it is
            not a second banner landmark. The section adds no box of its own. */}
        <section className="contents">{children}</section>
      </div>
    </div>
  );
}
