import { Trash2 } from "lucide-react";
import { Button } from "../ui/button";
import { Input } from "../ui/input";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../ui/select";
import type { ConditionRow, ConditionType } from "../../rules/ruleRows";
import { rowPrefix, rowRemoveButton } from "./editorStyles";

interface ConditionLineProps {
  row: ConditionRow;
  first: boolean;
  // The last row cannot be removed, so an editor never empties its list by itself.
  removable: boolean;
  onChange: (change: (row: ConditionRow) => ConditionRow) => void;
  onRemove: () => void;
}

// One IF line. The operator is not offered: the line always reads "is", whatever the row holds.
// The value field takes the rest of the line. In the narrow editor of the default window the
// gaps close up a little so that the field keeps at least 150px beside the 140px type select.
export function ConditionLine({ row, first, removable, onChange, onRemove }: ConditionLineProps) {
  return (
    <div className="flex items-center gap-1.5 @xl:gap-2" data-testid="condition-row">
      <span className={rowPrefix}>{first ? "IF" : "AND"}</span>
      <Select
        value={row.type}
        onValueChange={(type) => onChange((r) => ({ ...r, type: type as ConditionType }))}
      >
        <SelectTrigger className="w-[140px] shrink-0" aria-label="Condition type">
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value="extension">File Extension</SelectItem>
          <SelectItem value="name">File Name</SelectItem>
        </SelectContent>
      </Select>
      <span className="text-sm text-gray-500">is</span>
      <Input
        className="min-w-0 flex-1 basis-[150px]"
        placeholder="value..."
        value={row.value}
        onChange={(event) => {
          const value = event.target.value;
          onChange((r) => ({ ...r, value }));
        }}
      />
      <Button
        variant="ghost"
        size="icon"
        className={rowRemoveButton}
        disabled={!removable}
        onClick={onRemove}
        aria-label="Remove condition"
      >
        <Trash2 className="h-3 w-3" />
      </Button>
    </div>
  );
}
