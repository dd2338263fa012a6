// A stand-in for the window's bridge under jsdom, where no program window exists. Each operation
// answers through a handler the test gives; a handler that throws makes the call fail with what
// it threw, as the window's bridge fails with the back end's error text.

export interface BridgeCall {
  name: string;
  args: Record<string, unknown>;
}

export type Handler = (args: Record<string, unknown>) => unknown;

export interface ScriptedBridge {
  calls: BridgeCall[];
  handlers: Record<string, Handler>;
  callsOf(name: string): BridgeCall[];
}

export function installBridge(handlers: Record<string, Handler> = {}): ScriptedBridge {
  const bridge: ScriptedBridge = {
    calls: [],
    handlers,
    callsOf: (name) => bridge.calls.filter((c) => c.name === name),
  };
  window.__DOVREL__ = {
    invoke(name: string, args: object = {}) {
      const sent = args as Record<string, unknown>;
      bridge.calls.push({ name, args: sent });
      const handler = bridge.handlers[name];
      if (handler === undefined) return Promise.reject(`no answer scripted for ${name}`);
      try {
        return Promise.resolve(handler(sent));
      } catch (error) {
        return Promise.reject(error);
      }
    },
  };
  return bridge;
}

export function removeBridge(): void {
  delete window.__DOVREL__;
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

/** An answer the test hands over when it chooses. */
export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
