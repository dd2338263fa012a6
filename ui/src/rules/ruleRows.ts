// The editors hold a rule as two flat lists of rows, and these functions go between the rows and
// the Rule record that the back end reads. The rows hold only part of what a rule can say (one
// top-level "And" group of extension and name conditions; move, copy and group-by actions): a
// stored rule that says more still opens, and saving it keeps only what its rows hold.

import type { Action, Condition, GroupStrategy, Rule } from "../types";
import { textOf, variantFields } from "./variant";

export type ConditionType = "extension" | "name";
export type ConditionOp = "is" | "is_not" | "contains";

export interface ConditionRow {
  // Tells the rows apart while they are edited; never sent to the back end.
  id: string;
  type: ConditionType;
  op: ConditionOp;
  value: string;
}

export type ActionType = "move" | "copy" | "groupby";

export interface ActionRow {
  id: string;
  type: ActionType;
  // A destination path for "move" and "copy"; a strategy key for "groupby" ("extension",
  // "alphabetical", "date", "date_created_ym"), empty while none is chosen. Switching the type
  // keeps the text, so it may hold a path under "groupby" or a key under "move".
  dest: string;
  // The date pattern of a "date" grouping.
  dateFormat?: string;
}

export interface RuleRows {
  conditionRows: ConditionRow[];
  actionRows: ActionRow[];
}

// The browser facilities an id can be made from; either may be missing in an older webview.
export interface RandomSource {
  randomUUID?: () => string;
  getRandomValues?: (array: Uint8Array<ArrayBuffer>) => Uint8Array<ArrayBuffer>;
}

// A version-4 UUID as lower-case hyphenated text.
export function newUuid(source: RandomSource | undefined = globalThis.crypto): string {
  if (source?.randomUUID) return source.randomUUID();
  if (!source?.getRandomValues) throw new Error("No random source for a UUID");
  const bytes = source.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0"));
  return [
    hex.slice(0, 4).join(""),
    hex.slice(4, 6).join(""),
    hex.slice(6, 8).join(""),
    hex.slice(8, 10).join(""),
    hex.slice(10, 16).join(""),
  ].join("-");
}

export function newConditionRow(): ConditionRow {
  return { id: newUuid(), type: "extension", op: "is", value: "" };
}

export function newActionRow(): ActionRow {
  return { id: newUuid(), type: "move", dest: "" };
}

function text(value: unknown): string {
  return textOf(value) ?? "";
}

function conditionRowFrom(condition: Condition): ConditionRow {
  const ext = variantFields(condition, "FileExtension");
  if (ext) {
    return {
      id: newUuid(),
      type: "extension",
      op: ext.operator === "IsNot" ? "is_not" : "is",
      value: text(ext.value),
    };
  }
  const name = variantFields(condition, "FileName");
  if (name) return { id: newUuid(), type: "name", op: "contains", value: text(name.pattern) };
  return newConditionRow();
}

function actionRowFrom(action: Action): ActionRow {
  const move = variantFields(action, "Move");
  if (move) return { id: newUuid(), type: "move", dest: text(move.destination) };
  const copy = variantFields(action, "Copy");
  if (copy) return { id: newUuid(), type: "copy", dest: text(copy.destination) };
  const group = variantFields(action, "GroupBy");
  if (group) {
    const strategy = group.strategy;
    if (strategy === "Alphabetical") return { id: newUuid(), type: "groupby", dest: "alphabetical" };
    const date = variantFields(strategy, "Date");
    if (date) {
      return { id: newUuid(), type: "groupby", dest: "date", dateFormat: text(date.format) };
    }
    return { id: newUuid(), type: "groupby", dest: "extension" };
  }
  return newActionRow();
}

// The rows an editor opens with: those of the stored rule, or one new row of each kind.
export function rowsFromRule(rule: Rule | null | undefined): RuleRows {
  const conditions = rule?.conditions?.conditions;
  const actions = rule?.actions;
  return {
    conditionRows: Array.isArray(conditions)
      ? conditions.map(conditionRowFrom)
      : [newConditionRow()],
    actionRows: Array.isArray(actions) ? actions.map(actionRowFrom) : [newActionRow()],
  };
}

function conditionFrom(row: ConditionRow): Condition {
  if (row.type === "name") return { FileName: { operator: "Contains", pattern: row.value } };
  return {
    FileExtension: { operator: row.op === "is_not" ? "IsNot" : "Is", value: row.value },
  };
}

const DEFAULT_GROUP_DATE_FORMAT = "%Y/%m";

function strategyFrom(row: ActionRow): GroupStrategy {
  switch (row.dest) {
    case "alphabetical":
      return "Alphabetical";
    case "date":
      return { Date: { format: row.dateFormat ? row.dateFormat : DEFAULT_GROUP_DATE_FORMAT } };
    case "date_created_ym":
      return { Date: { format: DEFAULT_GROUP_DATE_FORMAT } };
    default:
      // No strategy chosen yet, or a path left from a move or copy row.
      return "Extension";
  }
}

function actionFrom(row: ActionRow): Action {
  switch (row.type) {
    case "move":
      return { Move: { destination: row.dest } };
    case "copy":
      return { Copy: { destination: row.dest } };
    default:
      return { GroupBy: { strategy: strategyFrom(row) } };
  }
}

export interface BuildOptions {
  // The id of a new rule. An editor that tests and then saves the same new rule passes the id it
  // made once, so both calls speak of one rule; without it every build makes a fresh id.
  newRuleId?: string;
  // The clock, read once for each time stamp.
  now?: () => Date;
}

// The rule that the rows describe, with its keys in the order the back end writes them, or null
// when there is no folder to put it in. Texts go out exactly as typed: nothing is trimmed.
export function buildRuleJson(
  folderPath: string,
  name: string,
  conditionRows: readonly ConditionRow[],
  actionRows: readonly ActionRow[],
  editedRule: Rule | null | undefined,
  options: BuildOptions = {},
): Rule | null {
  if (!folderPath) return null;
  const now = options.now ?? (() => new Date());
  const stamp = () => now().toISOString();
  return {
    id: editedRule ? editedRule.id : (options.newRuleId ?? newUuid()),
    folder_id: folderPath,
    name,
    enabled: editedRule?.enabled ?? true,
    priority: editedRule?.priority ?? 0,
    conditions: {
      operator: "And",
      conditions: conditionRows.map(conditionFrom),
      nested_groups: [],
    },
    actions: actionRows.map(actionFrom),
    created_at: editedRule?.created_at ?? stamp(),
    modified_at: stamp(),
  };
}

export const RELATIVE_DESTINATION = 'Please specify a full path, starting with "/", for all destinations';

// A destination is taken as typed, so it names one folder wherever the program was started only
// when it begins at the root: "Sorted", ".", "..", "~/Sorted" or " /Sorted" would each mean a
// folder under whatever the working folder happens to be (no shell expands "~" for it).
export function isAbsolutePath(path: string): boolean {
  return path.startsWith("/");
}

// The reason the rows may not be saved yet, or null when they may. The checks run in a fixed
// order and the first failure is the one reported.
export function ruleProblem(
  name: string,
  conditionRows: readonly ConditionRow[],
  actionRows: readonly ActionRow[],
): string | null {
  if (name.trim() === "") return "Please enter a rule name";
  if (conditionRows.some((row) => row.value.trim() === "")) {
    return "Please enter a value for all conditions";
  }
  for (const row of actionRows) {
    if (row.type !== "groupby" && row.dest.trim() === "") {
      return "Please specify a destination for all actions";
    }
    if (row.type !== "groupby" && !isAbsolutePath(row.dest)) {
      return RELATIVE_DESTINATION;
    }
    if (row.type === "groupby" && row.dest === "date" && !row.dateFormat?.trim()) {
      return "Please specify a date format";
    }
  }
  return null;
}

// Whether the rows may be saved; when not, the reason is shown once through `alert`.
export function validateRule(
  name: string,
  conditionRows: readonly ConditionRow[],
  actionRows: readonly ActionRow[],
  alert: (message: string) => void,
): boolean {
  const problem = ruleProblem(name, conditionRows, actionRows);
  if (problem === null) return true;
  alert(problem);
  return false;
}
