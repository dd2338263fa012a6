import { useEffect, useRef, useState } from "react";
import { X } from "lucide-react";
import { Button } from "../ui/button";
import { Input } from "../ui/input";
import { pathBaseName } from "../../rules/pathBaseName";
import { buildRuleJson, newActionRow, newConditionRow, newUuid, rowsFromRule } from "../../rules/ruleRows";
import type { Rule } from "../../types";
import { ActionBlock } from "./ActionBlock";
import { ConditionLine } from "./ConditionLine";
import { removeRow, replaceRow } from "./rowEdits";
import { useRuleDraft } from "./useRuleDraft";
import { revealTop } from "./reveal";

export interface RuleEditorPanelProps {
  // The watched folder the rule belongs to.
  folderPath: string;
  // The rule to edit, as the store holds it; null for a new rule.
  initialData: Rule | null;
  onClose: () => void;
  onSaved: () => void;
}

// The card in which a rule of one folder is written, tried and saved. Given another rule while
// it is open, it starts afresh from that rule, so that what it shows and what it saves always
// belong to one rule under that rule's own id.
export function RuleEditorPanel(props: RuleEditorPanelProps) {
  const key = props.initialData ? `rule:${props.initialData.id}` : "new";
  return <EditorCard key={key} {...props} />;
}

function EditorCard({ folderPath, initialData, onClose, onSaved }: RuleEditorPanelProps) {
  // A new rule gets its id once, when the panel opens: a test and the saves that follow all
  // speak of the same rule, so saving twice updates it instead of storing a second one.
  const [newRuleId] = useState(newUuid);
  const {
    ruleName,
    setRuleName,
    conditionRows,
    setConditionRows,
    actionRows,
    setActionRows,
    testMatches,
    isTesting,
    isSaving,
    runTest,
    save,
  } = useRuleDraft(
    () => ({ ruleName: initialData?.name || "New Rule", ...rowsFromRule(initialData) }),
    {
      build: (rows) =>
        buildRuleJson(folderPath, rows.ruleName, rows.conditionRows, rows.actionRows, initialData, {
          newRuleId,
        }),
      // The panel always belongs to a folder; without one its buttons do nothing.
      onNoFolder: () => undefined,
      onSaved: () => {
        onSaved();
        onClose();
      },
    },
  );

  // On opening, the keyboard is in the name field and the top of the card is in view: the
  // card opens above the rule list, often far above the pen that opened it.
  const card = useRef<HTMLDivElement>(null);
  const nameField = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (card.current && nameField.current) revealTop(card.current, nameField.current);
    nameField.current?.focus({ preventScroll: true });
  }, []);

  const isEdit = Boolean(initialData);

  return (
    // The card scrolls with the detail area, which is the one scroll bar; its footer sticks to
    // the bottom of that area while the card runs on below it, so the buttons stay in view.
    <div ref={card} className="@container scroll-mt-4 rounded-xl border border-gray-200 bg-white shadow-xl">
      <div className="flex items-start justify-between gap-2 rounded-t-xl border-b border-gray-200 bg-gray-50 px-4 py-3">
        <div className="min-w-0">
          <h3 className="text-lg font-semibold text-gray-900">
            {isEdit ? "Edit Rule" : "Add New Rule"}
          </h3>
          <p className="overflow-clip text-ellipsis whitespace-nowrap text-sm text-gray-500" title={folderPath}>
            For folder: {pathBaseName(folderPath)}
          </p>
        </div>
        <Button
          variant="ghost"
          size="icon"
          className="shrink-0 text-gray-500"
          onClick={onClose}
          aria-label="Close"
        >
          <X className="h-5 w-5" />
        </Button>
      </div>

      <div className="space-y-5 p-3 @xl:p-4">
        <div className="space-y-2">
          <label className="text-sm font-medium text-gray-700" htmlFor="rule-name">
            Rule Name
          </label>
          <Input
            ref={nameField}
            id="rule-name"
            placeholder="e.g. Organize PDFs"
            value={ruleName}
            onChange={(event) => setRuleName(event.target.value)}
          />
        </div>

        <section className="space-y-3 rounded-lg border border-orange-100 bg-orange-50/50 p-3">
          <h4 className="text-xs font-semibold uppercase tracking-wide text-orange-600">
            Conditions (IF)
          </h4>
          {conditionRows.map((row, index) => (
            <ConditionLine
              key={row.id}
              row={row}
              first={index === 0}
              removable={conditionRows.length > 1}
              onChange={(change) => setConditionRows((rows) => replaceRow(rows, row.id, change))}
              onRemove={() => setConditionRows((rows) => removeRow(rows, row.id))}
            />
          ))}
          <button
            type="button"
            className="rounded-md px-2 py-1 text-xs font-medium text-orange-600 hover:bg-orange-50 hover:text-orange-700"
            onClick={() => setConditionRows((rows) => [...rows, newConditionRow()])}
          >
            + Condition
          </button>
        </section>

        <section className="space-y-3 rounded-lg border border-green-100 bg-green-50/50 p-3">
          <h4 className="text-xs font-semibold uppercase tracking-wide text-green-600">
            Actions (THEN)
          </h4>
          {actionRows.map((row, index) => (
            <ActionBlock
              key={row.id}
              row={row}
              first={index === 0}
              removable={actionRows.length > 1}
              onChange={(change) => setActionRows((rows) => replaceRow(rows, row.id, change))}
              onRemove={() => setActionRows((rows) => removeRow(rows, row.id))}
            />
          ))}
          <button
            type="button"
            className="rounded-md px-2 py-1 text-xs font-medium text-green-600 hover:bg-green-50 hover:text-green-700"
            onClick={() => setActionRows((rows) => [...rows, newActionRow()])}
          >
            + Action
          </button>
        </section>

        {testMatches.length > 0 && (
          <div className="rounded-lg border border-gray-200 bg-gray-50 p-3">
            <h4 className="mb-2 text-xs font-semibold uppercase tracking-wide text-gray-500">
              Test Matches ({testMatches.length})
            </h4>
            {/* Names from the disk are shown as text only, whatever characters they hold. */}
            <ul className="max-h-24 overflow-y-auto font-mono text-xs text-gray-700" aria-label="Test matches">
              {testMatches.map((name, index) => (
                <li key={index} className="overflow-clip text-ellipsis whitespace-nowrap" title={name}>
                  {name}
                </li>
              ))}
            </ul>
          </div>
        )}
      </div>

      <div className="sticky bottom-0 z-10 flex items-center justify-between gap-2 rounded-b-xl border-t border-gray-200 bg-gray-50 px-4 py-3">
        <Button variant="ghost" size="sm" disabled={isTesting} onClick={() => void runTest()}>
          {isTesting ? "Testing..." : "Test Rule"}
        </Button>
        <div className="flex gap-2">
          <Button variant="outline" onClick={onClose}>
            Cancel
          </Button>
          <Button disabled={isSaving} onClick={() => void save()}>
            {isEdit ? "Save Changes" : "Create Rule"}
          </Button>
        </div>
      </div>
    </div>
  );
}
