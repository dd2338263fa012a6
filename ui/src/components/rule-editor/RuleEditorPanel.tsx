import { useEffect, useRef, useState } from "react";
import { Input } from "../ui/input";
import { buildRuleJson, newUuid, rowsFromRule } from "../../rules/ruleRows";
import type { Rule } from "../../types";
import { ActionSection, ConditionSection, EditorFooter, EditorHeading, TestMatchList } from "./EditorParts";
import { revealTop } from "./reveal";
import { useRuleDraft } from "./useRuleDraft";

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
      <EditorHeading isEdit={isEdit} folderPath={folderPath} onClose={onClose} />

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

        <ConditionSection rows={conditionRows} setRows={setConditionRows} />
        <ActionSection rows={actionRows} setRows={setActionRows} />
        <TestMatchList testMatches={testMatches} />
      </div>

      <EditorFooter
        isEdit={isEdit}
        isTesting={isTesting}
        isSaving={isSaving}
        onTest={() => void runTest()}
        onCancel={onClose}
        onSave={() => void save()}
      />
    </div>
  );
}
