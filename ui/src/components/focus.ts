// Where focus goes when the element holding it goes away: a dialog's button that disables, an
// opener that is gone or disabled when its dialog closes, a view's button that disables while
// it works. Focus never falls to the page's body.

export const FOCUSABLE =
  'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [href], [tabindex]:not([tabindex="-1"])';

const MODAL = '[aria-modal="true"]';

export function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)];
}

/** An element focus can go back to: still in the page, not disabled. */
export function canTakeFocus(element: Element | null): element is HTMLElement {
  return (
    element instanceof HTMLElement &&
    element !== document.body &&
    element.isConnected &&
    !(element as HTMLButtonElement).disabled
  );
}

function openModals(): HTMLElement[] {
  return [...document.querySelectorAll<HTMLElement>(MODAL)];
}

/** The current view's heading, made focusable by script alone. */
function viewHeading(): HTMLElement | null {
  const heading = document.querySelector<HTMLElement>("main h1");
  if (heading && !heading.hasAttribute("tabindex")) heading.setAttribute("tabindex", "-1");
  return heading;
}

let lastFocused: HTMLElement | null = null;
// The last element outside the dialogs that the user put focus on; focus this module moves
// itself does not count, so a dialog opened by a control that disabled itself still goes back
// to that control.
let lastOutsideModals: HTMLElement | null = null;
let placing = false;

function place(element: HTMLElement | null | undefined): void {
  placing = true;
  try {
    element?.focus();
  } finally {
    placing = false;
  }
}

/** Inside a dialog: its first enabled control, else the dialog itself. */
export function focusInside(dialog: HTMLElement): void {
  place(focusables(dialog)[0] ?? dialog);
}

/** Outside any dialog: the view's heading. */
export function focusView(): void {
  place(viewHeading());
}

/** The element to hand focus back to when the first dialog opens. */
export function openerOfDialog(): HTMLElement | null {
  if (lastOutsideModals?.isConnected) return lastOutsideModals;
  const active = document.activeElement;
  return canTakeFocus(active) && !active.closest(MODAL) ? active : null;
}

/** The control of an open dialog that has focus as another dialog opens over it. */
export function openerInsideDialog(): HTMLElement | null {
  const active = document.activeElement;
  return canTakeFocus(active) && active.closest(MODAL) ? active : null;
}

function focusLost(): boolean {
  const active = document.activeElement;
  return !canTakeFocus(active);
}

function keepFocus(): void {
  const lost = lastFocused;
  if (!lost || canTakeFocus(lost) || !focusLost()) return;
  const modals = openModals();
  const own = modals.find((modal) => modal.contains(lost));
  const dialog = own ?? modals[modals.length - 1];
  if (dialog) focusInside(dialog);
  else focusView();
}

/** Installs the listeners once for the page; returns their removal. */
export function installFocusKeeper(): () => void {
  const onFocusIn = (event: FocusEvent) => {
    const target = event.target;
    if (!(target instanceof HTMLElement)) return;
    lastFocused = target;
    if (!placing && !target.closest(MODAL)) lastOutsideModals = target;
  };
  document.addEventListener("focusin", onFocusIn);
  const observer = new MutationObserver(keepFocus);
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["disabled"] });
  return () => {
    document.removeEventListener("focusin", onFocusIn);
    observer.disconnect();
  };
}
