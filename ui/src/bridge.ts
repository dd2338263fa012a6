// The page's only road out of itself. The window injects `window.__DOVREL__`, whose `invoke`
// resolves with the answer decoded from JSON or rejects with the error as plain text. Every
// back-end command and every plugin operation (dialogs, start at login) goes through here, and
// this is the one module that touches the window's bridge.

import type { CommandName, Commands } from "./types";

interface WindowBridge {
  invoke(name: string, args?: object, options?: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __DOVREL__?: WindowBridge;
  }
}

// What a call made outside the program's window fails with: there is nothing to carry it.
export const NO_BRIDGE_ERROR = "The Dovrel window's bridge is not available";

// Members left without a value are not sent: `{ title: undefined }` goes out as `{}`.
function definedMembers(args: object): Record<string, unknown> {
  const sent: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) sent[key] = value;
  }
  return sent;
}

function invokeRaw(name: string, args: object = {}, options?: unknown): Promise<unknown> {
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

export interface PickFolderOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
}

// Opens the native chooser. The options object is frozen before it is sent, so nothing can
// change it while the chooser is open. Answers the chosen path, or null when cancelled.
export function pickFolder(options: PickFolderOptions = {}): Promise<string | null> {
  Object.freeze(options);
  return invokeRaw("plugin:dialog|open", { options }) as Promise<string | null>;
}

export type DialogKind = "info" | "warning" | "error";

export interface AskDialogOptions {
  title?: string;
  kind?: DialogKind;
  okLabel?: string;
  cancelLabel?: string;
}

const asText = (value: unknown): string | undefined =>
  value === undefined ? undefined : String(value);

// Asks a native yes/no question; true when the user chose yes. A text as second argument is
// the title. Whatever is not given is not sent, so the dialog's own title and labels apply.
export function askDialog(
  message: string,
  options: string | AskDialogOptions = {},
): Promise<boolean> {
  const opts: AskDialogOptions = typeof options === "string" ? { title: options } : options;
  return invokeRaw("plugin:dialog|ask", {
    message: String(message),
    title: asText(opts.title),
    kind: opts.kind,
    yesButtonLabel: asText(opts.okLabel),
    noButtonLabel: asText(opts.cancelLabel),
  }) as Promise<boolean>;
}

// Shows a native message box and returns at once; the view does not wait for it to close.
export function showMessage(message: string): void {
  invokeRaw("plugin:dialog|message", { message: String(message) }).catch((error: unknown) => {
    console.error(error);
  });
}

// Asks for a native confirmation and waits for the answer. A box that cannot be shown counts
// as "no", so nothing goes ahead without an explicit yes.
export async function confirmDialog(message: string): Promise<boolean> {
  try {
    return (await invokeRaw("plugin:dialog|confirm", { message: String(message) })) === true;
  } catch (error) {
    console.error(error);
    return false;
  }
}

// Start at login: each fails with the plugin's error text, passed on to the caller.
export function isAutostartEnabled(): Promise<boolean> {
  return invokeRaw("plugin:autostart|is_enabled", {}) as Promise<boolean>;
}

export async function enableAutostart(): Promise<void> {
  await invokeRaw("plugin:autostart|enable", {});
}

export async function disableAutostart(): Promise<void> {
  await invokeRaw("plugin:autostart|disable", {});
}
