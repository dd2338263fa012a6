// The fake window bridge with one answer per operation name, as the view tests script it: each
// handler answers its operation; an operation without a handler fails, as an unexpected call
// should. Handlers may be replaced while a test runs.

import { deferred, installBridge as installFake, removeBridge, type Deferred } from "./fakeBridge";

export { deferred, removeBridge, type Deferred };

export interface ScriptedCall {
  name: string;
  args: Record<string, unknown>;
}

export type Handler = (args: Record<string, unknown>) => unknown;

export interface ScriptedBridge {
  calls: ScriptedCall[];
  handlers: Record<string, Handler>;
  callsOf(name: string): ScriptedCall[];
}

export function installBridge(handlers: Record<string, Handler> = {}): ScriptedBridge {
  const calls: ScriptedCall[] = [];
  installFake((name, args = {}) => {
    calls.push({ name, args });
    const handler = bridge.handlers[name];
    if (handler === undefined) throw `no answer scripted for ${name}`;
    return handler(args);
  });
  const bridge: ScriptedBridge = {
    calls,
    handlers,
    callsOf: (name) => calls.filter((c) => c.name === name),
  };
  return bridge;
}
