// The native boxes the page shows: the folder chooser, the yes/no question, the message box
// and the confirmation box, all served by the window's dialog plugin.

import { invokePlugin } from "../bridge";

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
  return invokePlugin("plugin:dialog|open", { options }) as Promise<string | null>;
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
  return invokePlugin("plugin:dialog|ask", {
    message: String(message),
    title: asText(opts.title),
    kind: opts.kind,
    yesButtonLabel: asText(opts.okLabel),
    noButtonLabel: asText(opts.cancelLabel),
  }) as Promise<boolean>;
}

// Shows a native message box and returns at once; the view does not wait for it to close.
export function showMessage(message: string): void {
  invokePlugin("plugin:dialog|message", { message: String(message) }).catch((error: unknown) => {
    console.error(error);
  });
}

// Asks for a native confirmation and waits for the answer. A box that cannot be shown counts
// as "no", so nothing goes ahead without an explicit yes.
export async function confirmDialog(message: string): Promise<boolean> {
  try {
    return (await invokePlugin("plugin:dialog|confirm", { message: String(message) })) === true;
  } catch (error) {
    console.error(error);
    return false;
  }
}
