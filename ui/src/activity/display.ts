// How the activity log shows stored texts and times.

import { instantOf } from "./instant";

/** The stored text with its first letter in upper case ("groupby" reads "Groupby"). */
export function capitalised(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** The part of a path after its last "/" or "\", or the whole path when it holds neither. */
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? path : path.slice(cut + 1);
}

/** Local date and time in the user's locale's numeric form, with seconds. */
export function localDateTime(timestamp: string): string {
  return new Date(instantOf(timestamp)).toLocaleString();
}

/** Local time of day in the user's locale, with seconds. */
export function localTime(timestamp: string): string {
  return new Date(instantOf(timestamp)).toLocaleTimeString();
}
