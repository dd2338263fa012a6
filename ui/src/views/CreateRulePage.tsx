// A full page for writing a new rule for one of the watched folders: its scope and name, its
// conditions, its actions, a trial against the folder's files, and saving it. It only creates
// rules; editing stays with the rule editor panel.

import { useEffect, useState } from "react";
import { useRuleDraft } from "../components/rule-editor/useRuleDraft";
import { pickFolder, showMessage } from "../native/dialogs";
import { buildRuleJson, newActionRow, newConditionRow, type ActionRow } from "../rules/ruleRows";
import { useAppStore } from "../store/appStore";
import { ActionsStep, ConditionsStep, SaveBar, ScopeStep, ValidateBox } from "./create-rule/Steps";

export function CreateRulePage() {
  const { folders, loadFolders } = useAppStore();
  const [selectedFolder, setSelectedFolder] = useState("");
  // Each build makes a new id, so every save stores one more rule.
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
    () => ({ ruleName: "My Rule", conditionRows: [newConditionRow()], actionRows: [newActionRow()] }),
    {
      build: (rows) => buildRuleJson(selectedFolder, rows.ruleName, rows.conditionRows, rows.actionRows, null),
      onNoFolder: () => showMessage("Please select a folder"),
      onSaved: () => showMessage("Rule Saved!"),
    },
  );

  // The folder list is read again each time the page opens.
  useEffect(() => {
    void loadFolders();
  }, [loadFolders]);

  // The first folder is chosen as soon as the list is there; once chosen, never emptied again.
  if (selectedFolder === "" && folders.length > 0) setSelectedFolder(folders[0].path);

  const browse = async (row: ActionRow) => {
    try {
      const path = await pickFolder({ directory: true, multiple: false });
      if (path) setActionRows((rows) => rows.map((r) => (r.id === row.id ? { ...r, dest: path } : r)));
    } catch (error) {
      console.error(error);
    }
  };

  return (
    <div className="h-full overflow-y-auto">
      <div className="mx-auto max-w-[56rem] space-y-6 p-8">
        <header>
          <h1 className="text-3xl font-bold tracking-tight text-gray-900">Create Rule</h1>
          <p className="mt-1 text-gray-500">Define how Dovrel organizes your files automatically.</p>
        </header>

        <ScopeStep
          ruleName={ruleName}
          setRuleName={setRuleName}
          folders={folders}
          selectedFolder={selectedFolder}
          setSelectedFolder={setSelectedFolder}
        />
        <ConditionsStep rows={conditionRows} setRows={setConditionRows} />
        <ActionsStep rows={actionRows} setRows={setActionRows} onBrowse={(row) => void browse(row)} />
        <ValidateBox isTesting={isTesting} testMatches={testMatches} onTest={() => void runTest()} />
        <SaveBar isSaving={isSaving} onSave={() => void save()} />
      </div>
    </div>
  );
}
