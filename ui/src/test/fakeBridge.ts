// The window's bridge as the page sees it, for tests under jsdom: the page's outside edge is
// `window.__DOVREL__`, so a test stands in for the program there and records every call.

export interface BridgeCall {
  name: string;
  args: Record<string, unknown>;
  options?: unknown;
  argCount: number;
}

export type Answerer = (name: string, args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  calls: BridgeCall[];
  names(): string[];
}

// Installs a bridge whose answers come from `answer`: a returned value resolves the call, a
// thrown value rejects it, and a returned promise settles it when the test decides.
export function installBridge(answer: Answerer): FakeBridge {
  const calls: BridgeCall[] = [];
  window.__DOVREL__ = {
    invoke(...params: unknown[]) {
      const [name, args, options] = params as [string, Record<string, unknown>, unknown];
      calls.push({ name, args, options, argCount: params.length });
      try {
        return Promise.resolve(answer(name, args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
  };
  return { calls, names: () => calls.map((c) => c.name) };
}

export function removeBridge(): void {
  delete window.__DOVREL__;
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
