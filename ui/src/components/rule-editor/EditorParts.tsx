import type { Dispatch, SetStateAction } from "react";
import { X } from "lucide-react";
import { Button } from "../ui/button";
import { pathBaseName } from "../../rules/pathBaseName";
import { newActionRow, newConditionRow, type ActionRow, type ConditionRow } from "../../rules/ruleRows";
import { ActionBlock } from "./ActionBlock";
import { ConditionLine } from "./ConditionLine";
import { removeRow, replaceRow } from "./rowEdits";

// The named parts of the rule editor panel, top to bottom. The panel holds the state; each
// part draws its piece and edits the rows it is given.

type Rows<R> = { rows: R[]; setRows: Dispatch<SetStateAction<R[]>> };

export function EditorHeading({ isEdit, folderPath, onClose }: { isEdit: boolean; folderPath: string; onClose: () => void }) {
  return (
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
  );
}

export function ConditionSection({ rows: conditionRows, setRows: setConditionRows }: Rows<ConditionRow>) {
  return (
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
  );
}

export function ActionSection({ rows: actionRows, setRows: setActionRows }: Rows<ActionRow>) {
  return (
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
  );
}

// Shown only while the last test matched something.
export function TestMatchList({ testMatches }: { testMatches: string[] }) {
  if (testMatches.length === 0) return null;
  return (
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
  );
}

interface EditorFooterProps {
  isEdit: boolean;
  isTesting: boolean;
  isSaving: boolean;
  onTest: () => void;
  onCancel: () => void;
  onSave: () => void;
}

export function EditorFooter({ isEdit, isTesting, isSaving, onTest, onCancel, onSave }: EditorFooterProps) {
  return (
    <div className="sticky bottom-0 z-10 flex items-center justify-between gap-2 rounded-b-xl border-t border-gray-200 bg-gray-50 px-4 py-3">
      <Button variant="ghost" size="sm" disabled={isTesting} onClick={onTest}>
        {isTesting ? "Testing..." : "Test Rule"}
      </Button>
      <div className="flex gap-2">
        <Button variant="outline" onClick={onCancel}>
          Cancel
        </Button>
        <Button disabled={isSaving} onClick={onSave}>
          {isEdit ? "Save Changes" : "Create Rule"}
        </Button>
      </div>
    </div>
  );
}
