// The named parts of the Create Rule page, top to bottom: three numbered step cards, the trial
// box and the save bar. The page holds the state; each part draws its piece.

import type { Dispatch, ReactNode, SetStateAction } from "react";
import { Plus, Save } from "lucide-react";
import { Button } from "../../components/ui/button";
import { Input } from "../../components/ui/input";
import { Label } from "../../components/ui/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../../components/ui/select";
import { cn } from "../../lib/cn";
import { pathBaseName } from "../../rules/pathBaseName";
import { newActionRow, newConditionRow, type ActionRow, type ConditionRow } from "../../rules/ruleRows";
import { card } from "../../styles/surfaces";
import type { WatchedFolder } from "../../types";
import { StepActionLine, StepConditionLine } from "./RuleLines";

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

interface ScopeStepProps {
  ruleName: string;
  setRuleName: (name: string) => void;
  folders: WatchedFolder[];
  selectedFolder: string;
  setSelectedFolder: (path: string) => void;
}

export function ScopeStep({ ruleName, setRuleName, folders, selectedFolder, setSelectedFolder }: ScopeStepProps) {
  return (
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
  );
}

type Rows<R> = { rows: R[]; setRows: Dispatch<SetStateAction<R[]>> };

export function ConditionsStep({ rows: conditionRows, setRows: setConditionRows }: Rows<ConditionRow>) {
  return (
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
  );
}

export function ActionsStep({
  rows: actionRows,
  setRows: setActionRows,
  onBrowse,
}: Rows<ActionRow> & { onBrowse: (row: ActionRow) => void }) {
  return (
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
            onBrowse={() => onBrowse(row)}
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
  );
}

export function ValidateBox({ isTesting, testMatches, onTest }: { isTesting: boolean; testMatches: string[]; onTest: () => void }) {
  return (
    <section className="rounded-xl border border-gray-200 bg-gray-50 p-6">
      <div className="flex items-center justify-between gap-4">
        <div>
          <h2 className="font-semibold text-gray-900">Validate Rule</h2>
          <p className="text-sm text-gray-500">
            Test this rule against the selected folder to see which files match.
          </p>
        </div>
        <Button variant="outline" disabled={isTesting} onClick={onTest}>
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
  );
}

export function SaveBar({ isSaving, onSave }: { isSaving: boolean; onSave: () => void }) {
  return (
    <div className="flex justify-end gap-3">
      {/* Cancel does nothing yet: whether it should leave the page or clear it is undecided. */}
      <Button variant="ghost" size="lg" className="text-gray-500">
        Cancel
      </Button>
      <Button
        size="lg"
        className="shadow-lg shadow-blue-500/20"
        disabled={isSaving}
        onClick={onSave}
      >
        <Save size={16} className="mr-2" aria-hidden="true" />
        Confirm &amp; Save Rule
      </Button>
    </div>
  );
}
