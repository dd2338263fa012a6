// Start at login, served by the window's autostart plugin. Each fails with the plugin's error
// text, passed on to the caller.

import { invokePlugin } from "../bridge";

export function isAutostartEnabled(): Promise<boolean> {
  return invokePlugin("plugin:autostart|is_enabled", {}) as Promise<boolean>;
}

export async function enableAutostart(): Promise<void> {
  await invokePlugin("plugin:autostart|enable", {});
}

export async function disableAutostart(): Promise<void> {
  await invokePlugin("plugin:autostart|disable", {});
}
