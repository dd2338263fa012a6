// A full page for writing a new rule for one of the watched folders: its scope and name, its
// conditions, its actions, a trial against the folder's files, and saving it. It only creates
// rules; editing stays with the rule editor panel.

import { useEffect, useState, type ReactNode } from "react";
import { Plus, Save } from "lucide-react";
import { pickFolder, showMessage } from "../native/dialogs";
import { Button } from "../components/ui/button";
import { Input } from "../components/ui/input";
import { Label } from "../components/ui/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../components/ui/select";
import { cn } from "../lib/cn";
import { pathBaseName } from "../rules/pathBaseName";
import { buildRuleJson, newActionRow, newConditionRow, type ActionRow } from "../rules/ruleRows";
import { useRuleDraft } from "../components/rule-editor/useRuleDraft";
import { useAppStore } from "../store/appStore";
import { card } from "../styles/surfaces";
import { StepActionLine, StepConditionLine } from "./create-rule/RuleLines";

function StepCard({
  step,
  badge,
  stripe,
  title,
  hint,
  children,
}: {
  step: string;
  badge: string;
  stripe?: string;
  title: string;
  hint?: string;
  children: ReactNode;
}) {
  return (
    <section className={cn(card, "relative overflow-hidden p-6")}>
      {stripe && <div className={cn("absolute inset-y-0 left-0 w-1", stripe)} aria-hidden="true" />}
      <h2 className="mb-4 flex items-center gap-3 text-lg font-semibold text-gray-800">
        <span className={cn("flex h-7 w-7 items-center justify-center rounded-full text-sm font-bold", badge)}>
          {step}
        </span>
        <span>
          {title}
          {hint && <span className="text-sm font-normal text-gray-500">{hint}</span>}
        </span>
      </h2>
      {children}
    </section>
  );
}

function replaceRow<T extends { id: string }>(rows: T[], row: T): T[] {
  return rows.map((r) => (r.id === row.id ? row : r));
}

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

        <StepCard step="1" badge="bg-blue-100 text-blue-600" title="Scope and Name">
          <div className="grid gap-6 md:grid-cols-2">
            <div className="min-w-0 space-y-2">
              <Label htmlFor="rule-name">Rule Name</Label>
              <Input
                id="rule-name"
                placeholder="e.g., Organize PDFs"
                value={ruleName}
                onChange={(event) => setRuleName(event.target.value)}
              />
            </div>
            <div className="min-w-0 space-y-2">
              <Label>Watch Folder</Label>
              <Select value={selectedFolder} onValueChange={setSelectedFolder}>
                <SelectTrigger aria-label="Watch Folder">
                  <SelectValue placeholder="Select a folder to watch..." />
                </SelectTrigger>
                <SelectContent>
                  {folders.map((folder) => (
                    <SelectItem key={folder.path} value={folder.path}>
                      {/* One line of inline text, so that only its end, the path, is cut short. */}
                      <span className="block truncate" title={folder.path}>
                        <span className="font-semibold">{pathBaseName(folder.path)}</span>
                        <span className="ml-1.5 text-xs text-gray-500" title={folder.path}>
                          ({folder.path})
                        </span>
                      </span>
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </div>
          </div>
        </StepCard>

        <StepCard
          step="2"
          badge="bg-orange-100 text-orange-600"
          stripe="bg-orange-400"
          title="Conditions "
          hint="(If a file matches all...)"
        >
          <div className="space-y-3">
            {conditionRows.map((row, index) => (
              <StepConditionLine
                key={row.id}
                row={row}
                first={index === 0}
                only={conditionRows.length === 1}
                onChange={(changed) => setConditionRows((rows) => replaceRow(rows, changed))}
                onRemove={() => setConditionRows((rows) => rows.filter((r) => r.id !== row.id))}
              />
            ))}
          </div>
          <Button
            variant="ghost"
            size="sm"
            className="mt-3 text-orange-600 hover:bg-orange-50 hover:text-orange-700"
            onClick={() => setConditionRows((rows) => [...rows, newConditionRow()])}
          >
            <Plus size={12} className="mr-1" aria-hidden="true" />
            Add another condition
          </Button>
        </StepCard>

        <StepCard
          step="3"
          badge="bg-green-100 text-green-700"
          stripe="bg-green-400"
          title="Actions "
          hint="(Then perform these actions...)"
        >
          <div className="space-y-3">
            {actionRows.map((row, index) => (
              <StepActionLine
                key={row.id}
                row={row}
                first={index === 0}
                only={actionRows.length === 1}
                onChange={(changed) => setActionRows((rows) => replaceRow(rows, changed))}
                onBrowse={() => void browse(row)}
                onRemove={() => setActionRows((rows) => rows.filter((r) => r.id !== row.id))}
              />
            ))}
          </div>
          <Button
            variant="ghost"
            size="sm"
            className="mt-3 text-green-600 hover:bg-green-50 hover:text-green-700"
            onClick={() => setActionRows((rows) => [...rows, newActionRow()])}
          >
            <Plus size={12} className="mr-1" aria-hidden="true" />
            Add action
          </Button>
        </StepCard>

        <section className="rounded-xl border border-gray-200 bg-gray-50 p-6">
          <div className="flex items-center justify-between gap-4">
            <div>
              <h2 className="font-semibold text-gray-900">Validate Rule</h2>
              <p className="text-sm text-gray-500">
                Test this rule against the selected folder to see which files match.
              </p>
            </div>
            <Button variant="outline" disabled={isTesting} onClick={() => void runTest()}>
              {isTesting ? "Testing..." : "Run Test"}
            </Button>
          </div>
          {testMatches.length > 0 && (
            <div className="mt-4 rounded-lg border border-gray-200 bg-white p-4">
              <h3 className="mb-2 flex items-center gap-2 text-xs font-semibold tracking-wide text-gray-600 uppercase">
                <span className="h-2 w-2 rounded-full bg-green-500" aria-hidden="true" />
                {`Matches found (${testMatches.length})`}
              </h3>
              <ul className="max-h-40 space-y-1 overflow-y-auto font-mono text-sm text-gray-700" aria-label="Matches">
                {testMatches.map((name, index) => (
                  <li key={index} className="flex items-center gap-2">
                    <span className="h-1.5 w-1.5 shrink-0 rounded-full bg-gray-300" aria-hidden="true" />
                    <span className="min-w-0 overflow-clip text-ellipsis whitespace-nowrap" title={name}>
                      {name}
                    </span>
                  </li>
                ))}
              </ul>
            </div>
          )}
        </section>

        <div className="flex justify-end gap-3">
          {/* Cancel does nothing yet: whether it should leave the page or clear it is undecided. */}
          <Button variant="ghost" size="lg" className="text-gray-500">
            Cancel
          </Button>
          <Button
            size="lg"
            className="shadow-lg shadow-blue-500/20"
            disabled={isSaving}
            onClick={() => void save()}
          >
            <Save size={16} className="mr-2" aria-hidden="true" />
            Confirm &amp; Save Rule
          </Button>
        </div>
      </div>
    </div>
  );
}
