// What a flow needs of the page: its state, the one way to change it, toasts and the error line.
// Flows take this, never the controller that composes them, so no flow imports its composer.
import { initialPageState, type PageState, type Toast } from "../state/pageState";
import { Store } from "../state/store";

export const TOAST_MS = 9000;

export type StateChange = Partial<PageState> | ((state: PageState) => Partial<PageState>);

export interface PageHost {
  readonly state: PageState;
  /** The only way the page state changes. */
  patch(change: StateChange): void;
  subscribe(listener: () => void): () => void;
  showError(message: string): void;
  showToast(toast: Omit<Toast, "id">): string;
  dismissToast(id: string): void;
}

function toastId(): string {
  let suffix = "";
  for (let i = 0; i < 5; i += 1) suffix += Math.floor(Math.random() * 36).toString(36);
  return `t-${Date.now()}-${suffix}`;
}

/** The page state's store behind the host, with the toasts' timers and the error line. */
export class StoreHost implements PageHost {
  readonly store = new Store<PageState>(initialPageState());
  private readonly toastTimers = new Map<string, ReturnType<typeof setTimeout>>();

  get state(): PageState {
    return this.store.get();
  }

  patch(change: StateChange): void {
    this.store.update((state) => {
      const next = typeof change === "function" ? change(state) : change;
      // A change that sets every field to what it holds already leaves the state, and so every
      // view, as it was (the scan's counter ticks five times for each second it shows).
      const changed = (Object.keys(next) as (keyof PageState)[]).some((key) => !Object.is(next[key], state[key]));
      return changed ? { ...state, ...next } : state;
    });
  }

  subscribe(listener: () => void): () => void {
    return this.store.subscribe(listener);
  }

  showError(message: string): void {
    this.patch({ errorText: message });
  }

  clearError(): void {
    this.patch({ errorText: null });
  }

  showToast(toast: Omit<Toast, "id">): string {
    const id = toastId();
    this.patch((state) => ({ toasts: [...state.toasts, { ...toast, id }] }));
    this.toastTimers.set(
      id,
      setTimeout(() => this.dismissToast(id), TOAST_MS),
    );
    return id;
  }

  dismissToast(id: string): void {
    const timer = this.toastTimers.get(id);
    if (timer) clearTimeout(timer);
    this.toastTimers.delete(id);
    this.patch((state) => ({ toasts: state.toasts.filter((toast) => toast.id !== id) }));
  }

  runToastAction(toast: Toast): void {
    toast.action?.run();
    this.dismissToast(toast.id);
  }
}
