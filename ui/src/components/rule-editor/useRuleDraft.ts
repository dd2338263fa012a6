// The rows of a rule being written, and its two actions: trying the rule against its folder's
// files and saving it. The rule editor panel and the Create Rule page share this flow; each
// says how its rows become a rule and what follows a save.

import { useRef, useState } from "react";
import { showMessage } from "../../native/dialogs";
import { useShown } from "../../lib/useShown";
import { validateRule, type ActionRow, type ConditionRow } from "../../rules/ruleRows";
import { useAppStore } from "../../store/appStore";
import type { Rule } from "../../types";

export interface DraftRows {
  ruleName: string;
  conditionRows: ConditionRow[];
  actionRows: ActionRow[];
}

export interface DraftFlow {
  // The rule the rows describe, or null while it has no folder.
  build: (rows: DraftRows) => Rule | null;
  // What a test or a save does instead when `build` gives nothing.
  onNoFolder: () => void;
  // After the back end has stored the rule, while the view is still shown.
  onSaved: () => void;
}

export function useRuleDraft(start: () => DraftRows, flow: DraftFlow) {
  const testRule = useAppStore((state) => state.testRule);
  const saveRule = useAppStore((state) => state.saveRule);
  const [initial] = useState(start);
  const [ruleName, setRuleName] = useState(initial.ruleName);
  const [conditionRows, setConditionRows] = useState(initial.conditionRows);
  const [actionRows, setActionRows] = useState(initial.actionRows);
  const [testMatches, setTestMatches] = useState<string[]>([]);
  const [isTesting, setIsTesting] = useState(false);
  const [isSaving, setIsSaving] = useState(false);
  // Set at once on the first click, before the disabled button is drawn, so that a double
  // click saves once.
  const saveInFlight = useRef(false);
  // An answer that arrives after the view has gone (or restarted on another rule) is dropped.
  const shown = useShown();

  const rows: DraftRows = { ruleName, conditionRows, actionRows };

  // The rows are tried as they stand: a test checks nothing but the folder.
  const runTest = async () => {
    const rule = flow.build(rows);
    if (rule === null) {
      flow.onNoFolder();
      return;
    }
    setIsTesting(true);
    try {
      const matches = await testRule(rule);
      if (shown.current) setTestMatches(matches);
    } catch (error) {
      console.error("Test failed:", error);
      if (shown.current) showMessage("Test failed");
    } finally {
      if (shown.current) setIsTesting(false);
    }
  };

  // The checks refuse what would do harm, such as an empty destination, which would send
  // files into the program's working folder.
  const save = async () => {
    if (saveInFlight.current) return;
    const rule = flow.build(rows);
    if (rule === null) {
      flow.onNoFolder();
      return;
    }
    if (!validateRule(ruleName, conditionRows, actionRows, showMessage)) return;
    saveInFlight.current = true;
    setIsSaving(true);
    try {
      await saveRule(rule);
      if (shown.current) flow.onSaved();
    } catch (error) {
      console.error("Failed to save rule:", error);
      if (shown.current) showMessage("Failed to save rule");
    } finally {
      saveInFlight.current = false;
      if (shown.current) setIsSaving(false);
    }
  };

  return {
    ...rows,
    setRuleName,
    setConditionRows,
    setActionRows,
    testMatches,
    isTesting,
    isSaving,
    runTest,
    save,
  };
}
