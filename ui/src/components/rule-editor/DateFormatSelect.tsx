import { useState } from "react";
import { Input } from "../ui/input";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../ui/select";
import { CUSTOM_FORMAT, DATE_PRESETS, isPreset } from "./rowEdits";

interface DateFormatSelectProps {
  format: string | undefined;
  onChoose: (choice: string) => void;
  onType: (format: string) => void;
}

// The pattern of a date grouping: a preset, or a pattern of the user's own on a line below.
//
// Which of the two the select shows is the user's choice, not a reading of the text: a pattern
// typed key by key passes through presets ("%Y" on the way to "%Y/%B"), and the field must stay
// open and keep the focus through them. So the field closes only when a preset is chosen from
// the select, or when the user leaves it holding a preset's exact pattern.
export function DateFormatSelect({ format, onChoose, onType }: DateFormatSelectProps) {
  const [customChosen, setCustomChosen] = useState(() => !isPreset(format));
  const showCustom = customChosen || !isPreset(format);

  const choose = (choice: string) => {
    setCustomChosen(choice === CUSTOM_FORMAT);
    onChoose(choice);
  };

  return (
    <div className="ml-10 space-y-2 rounded-md border border-gray-200 bg-white p-2">
      <div className="flex items-center gap-2">
        <span className="w-16 shrink-0 text-xs text-gray-500">Format:</span>
        <Select value={showCustom ? CUSTOM_FORMAT : format} onValueChange={choose}>
          <SelectTrigger className="h-8 flex-1 text-xs" aria-label="Date format">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            {DATE_PRESETS.map((preset) => (
              <SelectItem key={preset.value} value={preset.value}>
                {preset.label}
              </SelectItem>
            ))}
            <SelectItem value={CUSTOM_FORMAT}>Custom Format...</SelectItem>
          </SelectContent>
        </Select>
      </div>
      {showCustom && (
        <div className="flex items-center gap-2">
          <span className="w-16 shrink-0 text-xs text-gray-500">Custom:</span>
          <Input
            className="h-8 flex-1 font-mono text-xs"
            placeholder="%Y-%m-%d"
            value={format ?? ""}
            onChange={(event) => onType(event.target.value)}
            onBlur={(event) => {
              if (isPreset(event.target.value)) setCustomChosen(false);
            }}
            aria-label="Custom date format"
          />
        </div>
      )}
    </div>
  );
}
