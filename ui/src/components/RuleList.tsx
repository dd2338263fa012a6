import { Pencil, Trash2 } from "lucide-react";
import { Button } from "./ui/button";
import { askDialog } from "../native/dialogs";
import { cn } from "../lib/cn";
import { useAppStore } from "../store/appStore";
import { ruleActionSummary, ruleConditionSummary } from "../rules/summaries";
import { actionableCard, badge, compactCard } from "../styles/surfaces";
import type { Rule } from "../types";

interface RuleListProps {
  folderPath: string;
  onEdit: (rule: Rule) => void;
}

// Marks a rule's pen button, to which focus returns when the editor it opened closes.
export const editRuleKey = (id: string) => `edit-rule:${id}`;

// The rules of one watched folder: those whose folder is that path, exactly as text.
export function RuleList({ folderPath, onEdit }: RuleListProps) {
  const rules = useAppStore((state) => state.rules);
  const deleteRule = useAppStore((state) => state.deleteRule);
  const shown = rules.filter((rule) => rule.folder_id === folderPath);

  const remove = async (rule: Rule) => {
    const yes = await askDialog(`Are you sure you want to delete "${rule.name}"?`, {
      title: "Delete Rule",
      kind: "warning",
    }).catch(() => false);
    if (!yes) return;
    // The store reports a failure itself; the list then keeps the rule.
    await deleteRule(rule.id).catch(() => undefined);
  };

  if (shown.length === 0) {
    return (
      <div className="flex flex-col items-center rounded-xl border border-gray-200 bg-white p-8 text-center">
        <div className="mb-3 flex h-12 w-12 items-center justify-center rounded-full bg-gray-50">
          <Pencil className="h-5 w-5 text-gray-500" />
        </div>
        <h4 className="font-medium text-gray-900">No rules configured</h4>
        <p className="mt-1 text-sm text-gray-500">
          This folder has no automation rules yet. Click "Add New Rule" to get started.
        </p>
      </div>
    );
  }

  return (
    <ul className="space-y-3">
      {shown.map((rule) => (
        <li
          key={rule.id}
          className={cn(compactCard, actionableCard, "flex items-center justify-between p-4")}
          data-testid="rule-card"
        >
          <div className="min-w-0 flex-1">
            {/* A long name ends in an ellipsis (the whole name is its tooltip; clipped rather
                than hidden, which WebDriver would take for not shown); the badge keeps its
                size beside it. */}
            <div className="flex min-w-0 items-center gap-2">
              <span
                className="min-w-0 overflow-clip text-ellipsis whitespace-nowrap font-bold text-gray-900"
                title={rule.name}
              >
                {rule.name}
              </span>
              <span className={cn(rule.enabled ? badge.green : badge.grey, "shrink-0")}>
                {rule.enabled ? "Active" : "Disabled"}
              </span>
            </div>
            <p className="mt-1 font-mono text-xs text-gray-500 [overflow-wrap:anywhere]">
              IF {ruleConditionSummary(rule.conditions)}
            </p>
            <p className="font-mono text-xs text-black/70 [overflow-wrap:anywhere]">
              THEN {ruleActionSummary(rule.actions)}
            </p>
          </div>
          <div className="ml-4 flex shrink-0 items-center gap-1">
            <Button
              variant="ghost"
              size="icon"
              className="text-gray-400 hover:text-blue-600"
              onClick={() => onEdit(rule)}
              aria-label="Edit rule"
              data-focus-key={editRuleKey(rule.id)}
            >
              <Pencil className="h-4 w-4" />
            </Button>
            <Button
              variant="ghost"
              size="icon"
              className="text-gray-400 hover:text-red-600"
              onClick={() => void remove(rule)}
              aria-label="Delete rule"
            >
              <Trash2 className="h-4 w-4" />
            </Button>
          </div>
        </li>
      ))}
    </ul>
  );
}
