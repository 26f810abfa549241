// The page half of the shell bridge: the only module that touches window.__BRACKENWOLDE__.
// The shell injects that object before any page script runs; tests install a fake instead.
import { errorText } from "./errors";

export type EventHandler = (payload: unknown) => void;

export interface NativeBridge {
  invoke(cmd: string, args?: object): Promise<unknown>;
  listen(event: string, handler: EventHandler): () => void;
}

declare global {
  interface Window {
    __BRACKENWOLDE__?: NativeBridge;
  }
}

let override: NativeBridge | null = null;

/** Replaces the shell's bridge (component tests, page previews); null restores it. */
export function installBridge(bridge: NativeBridge | null): void {
  override = bridge;
}

function current(): NativeBridge | null {
  return override ?? window.__BRACKENWOLDE__ ?? null;
}

/** Calls a native command or a shell facility ("plugin:<facility>|<op>"); rejects with the text. */
export async function invoke<T>(cmd: string, args?: object): Promise<T> {
  const bridge = current();
  if (!bridge) throw "The application shell is not available.";
  try {
    return (await bridge.invoke(cmd, args ?? {})) as T;
  } catch (reason) {
    throw errorText(reason);
  }
}

/** Subscribes to a shell event; the returned function unsubscribes. */
export function listen(event: string, handler: EventHandler): () => void {
  const bridge = current();
  if (!bridge) return () => {};
  return bridge.listen(event, handler);
}
