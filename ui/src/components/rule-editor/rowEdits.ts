// The edits the rule editor makes to its rows. Each returns a new list in which only the row
// with the given id differs, so an answer that arrives late (a folder chosen after the row was
// changed or removed) touches that row alone, or nothing.

import type { ActionRow } from "../../rules/ruleRows";

export function replaceRow<R extends { id: string }>(
  rows: readonly R[],
  id: string,
  change: (row: R) => R,
): R[] {
  return rows.map((row) => (row.id === id ? change(row) : row));
}

export function removeRow<R extends { id: string }>(rows: readonly R[], id: string): R[] {
  return rows.filter((row) => row.id !== id);
}

// A pattern stays in the row while another strategy is chosen, and a date grouping that has
// none yet starts with the user's default.
export function withStrategy(row: ActionRow, key: string, defaultFormat: () => string): ActionRow {
  const dateFormat = key === "date" && !row.dateFormat ? defaultFormat() : row.dateFormat;
  return dateFormat === undefined ? { ...row, dest: key } : { ...row, dest: key, dateFormat };
}

export const DATE_PRESETS = [
  { value: "%Y", label: "Year (2024)" },
  { value: "%Y/%m", label: "Year/Month (2024/05)" },
  { value: "%Y/%m/%d", label: "Year/Month/Day (2024/05/20)" },
] as const;

export const CUSTOM_FORMAT = "custom";

export function isPreset(format: string | undefined): boolean {
  return DATE_PRESETS.some((preset) => preset.value === format);
}

// "Custom Format..." puts the user's default in, which may itself be a preset.
export function withFormatChoice(
  row: ActionRow,
  choice: string,
  defaultFormat: () => string,
): ActionRow {
  return { ...row, dateFormat: choice === CUSTOM_FORMAT ? defaultFormat() : choice };
}
