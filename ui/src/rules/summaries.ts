// One-line summaries of a rule's conditions and actions, as the rule list shows them. They read
// the rule as the back end sent it and name anything they do not know rather than fail on it.

import type { Action, ConditionGroup } from "../types";
import { pathBaseName } from "./pathBaseName";
import { textOf, variantFields } from "./variant";

function conditionPiece(condition: unknown): string {
  const ext = variantFields(condition, "FileExtension");
  if (ext) return `Ext ${String(ext.operator)} ".${String(ext.value)}"`;
  const name = variantFields(condition, "FileName");
  if (name) return `Name contains "${String(name.pattern)}"`;
  return "Unknown Condition";
}

// The group's operator and nested groups are not shown: the top-level conditions are always
// joined with " AND ", as the editors build them.
export function ruleConditionSummary(group: ConditionGroup | null | undefined): string {
  const conditions: unknown = group?.conditions;
  if (!Array.isArray(conditions) || conditions.length === 0) return "All Files";
  return conditions.map(conditionPiece).join(" AND ");
}

function strategyText(strategy: unknown): string {
  const date = variantFields(strategy, "Date");
  const shown = date ? `Date (${String(date.format)})` : strategy;
  // Written as JSON, so a pattern holding quotes or control characters stays on one line.
  return String(JSON.stringify(shown));
}

function actionPiece(action: unknown): string {
  if (action === "Delete") return "Delete";
  const move = variantFields(action, "Move");
  if (move) return `Move -> ...${pathBaseName(textOf(move.destination))}`;
  const copy = variantFields(action, "Copy");
  if (copy) return `Copy -> ...${pathBaseName(textOf(copy.destination))}`;
  const group = variantFields(action, "GroupBy");
  if (group) return `Group By ${strategyText(group.strategy)}`;
  const rename = variantFields(action, "Rename");
  if (rename) return `Rename "${String(rename.pattern)}"`;
  return "Unknown Action";
}

export function ruleActionSummary(actions: readonly Action[] | null | undefined): string {
  if (!Array.isArray(actions) || actions.length === 0) return "Do Nothing";
  return actions.map(actionPiece).join(", ");
}
