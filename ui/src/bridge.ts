// The page's only road out of itself. The window injects `window.__DOVREL__`, whose `invoke`
// resolves with the answer decoded from JSON or rejects with the error as plain text. Every
// back-end command and every plugin operation (dialogs, start at login) goes through here, and
// this is the one module that touches the window's bridge. Views and components reach the
// back end through the store, and the plugins through `native/`; a lint rule keeps them from
// importing this module.

import type { CommandName, Commands } from "./types";

interface WindowBridge {
  invoke(name: string, args?: object, options?: unknown): Promise<unknown>;
  // How the window draws the page.
  drawing?: { tracksDamage?: boolean };
}

declare global {
  interface Window {
    __DOVREL__?: WindowBridge;
  }
}

// What a call made outside the program's window fails with: there is nothing to carry it.
export const NO_BRIDGE_ERROR = "The Dovrel window's bridge is not available";

// Whether the window composites only the parts of the page that changed: a small area redrawn
// often is cheap there, where otherwise every change composites the whole window. False
// outside the program's window.
export function windowTracksDamage(): boolean {
  const bridge = typeof window === "undefined" ? undefined : window.__DOVREL__;
  return bridge?.drawing?.tracksDamage === true;
}

// Members left without a value are not sent: `{ title: undefined }` goes out as `{}`.
function definedMembers(args: object): Record<string, unknown> {
  const sent: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) sent[key] = value;
  }
  return sent;
}

function invokeRaw(name: string, args: object, options?: unknown): Promise<unknown> {
  const bridge = typeof window === "undefined" ? undefined : window.__DOVREL__;
  if (!bridge) return Promise.reject(NO_BRIDGE_ERROR);
  const sent = definedMembers(args);
  return options === undefined ? bridge.invoke(name, sent) : bridge.invoke(name, sent, options);
}

// A command without arguments may be called without an argument object; the others need one.
type CommandArgs<N extends CommandName> =
  Commands[N]["args"] extends Record<string, never>
    ? [args?: Commands[N]["args"], options?: unknown]
    : [args: Commands[N]["args"], options?: unknown];

// Calls one back-end command by its snake_case name with its camelCase arguments. Ends once:
// with the command's answer, or rejected with the back end's error text. Nothing is retried
// and no time limit is set. Call options, when given, reach the window's bridge unchanged.
export function invokeCommand<N extends CommandName>(
  name: N,
  ...[args, options]: CommandArgs<N>
): Promise<Commands[N]["answer"]> {
  return invokeRaw(name, args ?? {}, options) as Promise<Commands[N]["answer"]>;
}

// Calls one operation of a window plugin ("plugin:dialog|open"); its answer is the plugin's.
export function invokePlugin(operation: `plugin:${string}`, args: object = {}): Promise<unknown> {
  return invokeRaw(operation, args);
}
