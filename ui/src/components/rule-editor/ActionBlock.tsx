import { ArrowRight, Trash2 } from "lucide-react";
import { Button } from "../ui/button";
import { Input } from "../ui/input";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../ui/select";
import { pickFolder } from "../../native/dialogs";
import { cn } from "../../lib/cn";
import { defaultDateFormat } from "../../rules/defaultDateFormat";
import type { ActionRow, ActionType } from "../../rules/ruleRows";
import { DateFormatSelect } from "./DateFormatSelect";
import { StrategySelect } from "./StrategySelect";
import { rowPrefix, rowRemoveButton } from "./editorStyles";
import { withFormatChoice, withStrategy } from "./rowEdits";

interface ActionBlockProps {
  row: ActionRow;
  first: boolean;
  removable: boolean;
  onChange: (change: (row: ActionRow) => ActionRow) => void;
  onRemove: () => void;
}

// One DO block: the action, its target (a folder, or a grouping strategy) and, for a grouping
// by date, the pattern of the sub-folder names.
export function ActionBlock({ row, first, removable, onChange, onRemove }: ActionBlockProps) {
  const chooseFolder = async () => {
    try {
      const path = await pickFolder({ directory: true, multiple: false });
      if (typeof path === "string" && path !== "") onChange((r) => ({ ...r, dest: path }));
    } catch (error) {
      console.error(error);
    }
  };

  return (
    // Where the block is too narrow for the target beside the action (the default window), the
    // target takes a line of its own under the action, indented like the date pattern below.
    <div className="@container space-y-2" data-testid="action-row">
      <div className="flex flex-wrap items-center gap-2">
        <span className={rowPrefix}>{first ? "DO" : "AND"}</span>
        <Select
          value={row.type}
          onValueChange={(type) => onChange((r) => ({ ...r, type: type as ActionType }))}
        >
          <SelectTrigger className="w-[140px] shrink-0" aria-label="Action type">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value="move">Move to...</SelectItem>
            <SelectItem value="copy">Copy to...</SelectItem>
            <SelectItem value="groupby">Group by...</SelectItem>
          </SelectContent>
        </Select>
        <ArrowRight className="h-3 w-3 shrink-0 text-gray-500" />
        <div className="flex min-w-0 flex-1 items-center gap-1 @max-md:order-last @max-md:basis-full @max-md:pl-10">
          {row.type === "groupby" ? (
            <StrategySelect
              value={row.dest}
              onChoose={(key) => onChange((r) => withStrategy(r, key, defaultDateFormat))}
            />
          ) : (
            <>
              <Input
                className="min-w-0 flex-1 font-mono text-xs"
              value={row.dest}
              onChange={(event) => {
                const dest = event.target.value;
                onChange((r) => ({ ...r, dest }));
              }}
                aria-label="Destination"
              />
              <Button variant="outline" size="sm" className="shrink-0" onClick={() => void chooseFolder()}>
                ...
              </Button>
            </>
          )}
        </div>
        <Button
          variant="ghost"
          size="icon"
          className={cn(rowRemoveButton, "@max-md:ml-auto")}
          disabled={!removable}
          onClick={onRemove}
          aria-label="Remove action"
        >
          <Trash2 className="h-3 w-3" />
        </Button>
      </div>
      {row.type === "groupby" && row.dest === "date" && (
        <DateFormatSelect
          format={row.dateFormat}
          onChoose={(choice) => onChange((r) => withFormatChoice(r, choice, defaultDateFormat))}
          onType={(dateFormat) => onChange((r) => ({ ...r, dateFormat }))}
        />
      )}
    </div>
  );
}
