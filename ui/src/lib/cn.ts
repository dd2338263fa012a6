import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

// Joins class parts (texts, lists, condition maps) into one class text. Of two classes that
// set the same property under the same condition, the later one wins, so a caller's classes
// override a primitive's own.
export function cn(...parts: ClassValue[]): string {
  return twMerge(clsx(parts));
}
