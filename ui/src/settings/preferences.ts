// The two preferences the Settings page keeps in the page's local storage. They survive restarts
// of the program; the Settings page reads and writes them, and the page puts the stored scheme
// in force when it starts.

export const THEME_KEY = "theme";
export const NOTIFICATIONS_KEY = "notifications_enabled";

/** The stored colour scheme as stored, or null when none (or the empty text) is stored. */
export function readStoredTheme(): string | null {
  const stored = localStorage.getItem(THEME_KEY);
  return stored === null || stored === "" ? null : stored;
}

export function storeTheme(theme: string): void {
  localStorage.setItem(THEME_KEY, theme);
}

/**
 * The stored notifications switch. Only the text "false" turns it off: absent, empty or any
 * other text (the page itself writes only "true" or "false") counts as on.
 */
export function readNotificationsEnabled(): boolean {
  return localStorage.getItem(NOTIFICATIONS_KEY) !== "false";
}

export function storeNotificationsEnabled(enabled: boolean): void {
  localStorage.setItem(NOTIFICATIONS_KEY, JSON.stringify(enabled));
}
