// The IF and DO lines of the Create Rule page's step cards (the rule editor panel has lines of
// its own). Each line edits one row; the page owns the rows.

import { ArrowRight, Trash2 } from "lucide-react";
import { Button } from "../../components/ui/button";
import { Input } from "../../components/ui/input";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../../components/ui/select";
import type { ActionRow, ActionType, ConditionRow, ConditionType } from "../../rules/ruleRows";

// The page's own grouping keys. "Date Created" groups by the file's creation time, the only date
// the engine groups by, so no other date is offered.
export const GROUPING_CHOICES: readonly { value: string; label: string }[] = [
  { value: "extension", label: "File Type (Extension)" },
  { value: "alphabetical", label: "Alphabetical (A-Z)" },
  { value: "date_created_ym", label: "Date Created (Year/Month)" },
];

const CONDITION_TYPES: readonly { value: ConditionType; label: string }[] = [
  { value: "extension", label: "File Extension" },
  { value: "name", label: "File Name" },
];

const ACTION_TYPES: readonly { value: ActionType; label: string }[] = [
  { value: "move", label: "Move to..." },
  { value: "copy", label: "Copy to..." },
  { value: "groupby", label: "Group by..." },
];

const VALUE_PLACEHOLDER: Record<ConditionType, string> = {
  extension: "e.g. pdf, docx",
  name: "e.g. invoice, receipt",
};

function Marker({ first, word }: { first: boolean; word: string }) {
  return <span className="w-10 shrink-0 text-right font-mono text-xs font-semibold text-gray-500">{first ? word : "AND"}</span>;
}

function RemoveButton({ disabled, onRemove, what }: { disabled: boolean; onRemove(): void; what: string }) {
  return (
    // Shown only while the pointer is over the line; the button's own disabled look stays inside.
    <span className="shrink-0 opacity-0 transition-opacity group-hover:opacity-100">
      <Button
        variant="ghost"
        size="icon"
        aria-label={`Remove ${what}`}
        className="text-gray-400 hover:bg-red-50 hover:text-red-500"
        disabled={disabled}
        onClick={onRemove}
      >
        <Trash2 size={16} aria-hidden="true" />
      </Button>
    </span>
  );
}

interface StepConditionLineProps {
  row: ConditionRow;
  first: boolean;
  only: boolean;
  onChange(row: ConditionRow): void;
  onRemove(): void;
}

export function StepConditionLine({ row, first, only, onChange, onRemove }: StepConditionLineProps) {
  return (
    <div className="group flex items-center gap-3 rounded-lg bg-gray-50 p-3" data-testid="condition-line">
      <Marker first={first} word="IF" />
      <Select value={row.type} onValueChange={(type) => onChange({ ...row, type: type as ConditionType })}>
        <SelectTrigger className="w-[180px] shrink-0 bg-white" aria-label="Condition type">
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          {CONDITION_TYPES.map((t) => (
            <SelectItem key={t.value} value={t.value}>
              {t.label}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
      <span className="text-sm text-gray-500">is</span>
      <Input
        className="bg-white"
        aria-label="Condition value"
        placeholder={VALUE_PLACEHOLDER[row.type]}
        value={row.value}
        onChange={(event) => onChange({ ...row, value: event.target.value })}
      />
      <RemoveButton disabled={only} onRemove={onRemove} what="condition" />
    </div>
  );
}

interface StepActionLineProps {
  row: ActionRow;
  first: boolean;
  only: boolean;
  onChange(row: ActionRow): void;
  onBrowse(): void;
  onRemove(): void;
}

export function StepActionLine({ row, first, only, onChange, onBrowse, onRemove }: StepActionLineProps) {
  return (
    <div className="group flex items-center gap-3 rounded-lg bg-gray-50 p-3" data-testid="action-line">
      <Marker first={first} word="DO" />
      <Select value={row.type} onValueChange={(type) => onChange({ ...row, type: type as ActionType })}>
        <SelectTrigger className="w-[180px] shrink-0 bg-white" aria-label="Action type">
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          {ACTION_TYPES.map((t) => (
            <SelectItem key={t.value} value={t.value}>
              {t.label}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
      <ArrowRight size={16} className="shrink-0 text-gray-500" aria-hidden="true" />
      {row.type === "groupby" ? (
        <Select value={row.dest} onValueChange={(dest) => onChange({ ...row, dest })}>
          <SelectTrigger className="flex-1 bg-white" aria-label="Grouping strategy">
            <SelectValue placeholder="Select grouping strategy..." />
          </SelectTrigger>
          <SelectContent>
            {GROUPING_CHOICES.map((c) => (
              <SelectItem key={c.value} value={c.value}>
                {c.label}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      ) : (
        <>
          <Input
            className="h-8 bg-white font-mono text-xs"
            aria-label="Destination"
            placeholder="Destination path..."
            value={row.dest}
            onChange={(event) => onChange({ ...row, dest: event.target.value })}
          />
          <Button variant="outline" size="sm" onClick={onBrowse}>
            Browse
          </Button>
        </>
      )}
      <RemoveButton disabled={only} onRemove={onRemove} what="action" />
    </div>
  );
}
