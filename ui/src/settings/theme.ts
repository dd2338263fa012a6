// The page's colour schemes and how one is put in force.
//
// The stylesheet's dark block is switched on by the class `dark` on the document's root element.
// The class belongs to the document, so it stays as last set while the user moves between views.

import { Monitor, Moon, Sun, type LucideIcon } from "lucide-react";
import { readStoredTheme } from "./preferences";

export type Theme = "light" | "dark" | "system";

export interface ThemeChoice {
  value: Theme;
  label: string;
  icon: LucideIcon;
}

/** The choices in the order the Settings page shows them. */
export const THEMES: readonly ThemeChoice[] = [
  { value: "light", label: "Light", icon: Sun },
  { value: "dark", label: "Dark", icon: Moon },
  { value: "system", label: "System", icon: Monitor },
];

export const SYSTEM_DARK_QUERY = "(prefers-color-scheme: dark)";

/**
 * Whether the given stored value asks for the dark scheme. "system" follows the system's choice
 * at this moment; any value other than the three known ones counts as light.
 */
export function wantsDark(theme: string, systemPrefersDark: boolean): boolean {
  return theme === "system" ? systemPrefersDark : theme === "dark";
}

/**
 * Puts the scheme in force on the document. The system's preference is read once, now; later
 * changes of the system setting take effect the next time a scheme is applied.
 */
export function applyTheme(theme: string, root: HTMLElement = document.documentElement): void {
  const systemPrefersDark =
    theme === "system" && typeof window.matchMedia === "function"
      ? window.matchMedia(SYSTEM_DARK_QUERY).matches
      : false;
  root.classList.toggle("dark", wantsDark(theme, systemPrefersDark));
}

/** Puts the stored scheme in force, when one is stored; leaves the document as it is otherwise. */
export function applyStoredTheme(root: HTMLElement = document.documentElement): void {
  const stored = readStoredTheme();
  if (stored !== null) applyTheme(stored, root);
}
