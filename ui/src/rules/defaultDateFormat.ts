// The date pattern that a new date grouping starts with: the user's saved default, kept in the
// page's local storage. Nothing saved, or the empty text saved, means "%Y-%m-%d".

const KEY = "default_date_format";
export const FALLBACK_DATE_FORMAT = "%Y-%m-%d";

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    // A webview that refuses storage to the page: behave as if nothing were saved.
    return undefined;
  }
}

// The saved text as it is, or null when none is saved.
export function storedDefaultDateFormat(): string | null {
  try {
    return storage()?.getItem(KEY) ?? null;
  } catch {
    return null;
  }
}

export function defaultDateFormat(): string {
  return storedDefaultDateFormat() || FALLBACK_DATE_FORMAT;
}

// Saved unchecked: the empty text too, which readers take as the fallback.
export function saveDefaultDateFormat(format: string): void {
  try {
    storage()?.setItem(KEY, format);
  } catch (error) {
    console.error("Failed to save the default date format", error);
  }
}
