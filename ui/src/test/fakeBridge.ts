import type { EventHandler, NativeBridge } from "../native/bridge";

type Responder = (args: Record<string, unknown>) => unknown;

/** A scripted stand-in for the shell: replies per command, records calls, emits events. */
export class FakeBridge implements NativeBridge {
  readonly calls: { cmd: string; args: Record<string, unknown> }[] = [];
  private readonly responders = new Map<string, Responder>();
  private readonly handlers = new Map<string, Set<EventHandler>>();

  /** A responder's return value resolves the call; a thrown value (a string) rejects it. */
  on(cmd: string, responder: Responder): this {
    this.responders.set(cmd, responder);
    return this;
  }

  invoke(cmd: string, args?: object): Promise<unknown> {
    const record = (args ?? {}) as Record<string, unknown>;
    this.calls.push({ cmd, args: record });
    const responder = this.responders.get(cmd);
    if (!responder) return Promise.reject(`Command ${cmd} not found`);
    try {
      return Promise.resolve(responder(record));
    } catch (reason) {
      return Promise.reject(reason);
    }
  }

  listen(event: string, handler: EventHandler): () => void {
    let set = this.handlers.get(event);
    if (!set) {
      set = new Set();
      this.handlers.set(event, set);
    }
    set.add(handler);
    return () => set.delete(handler);
  }

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.handlers.get(event) ?? [])]) handler(payload);
  }

  listenerCount(event: string): number {
    return this.handlers.get(event)?.size ?? 0;
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }
}
