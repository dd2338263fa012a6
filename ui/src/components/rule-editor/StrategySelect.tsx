import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../ui/select";

interface StrategySelectProps {
  // The row's strategy key; empty shows the placeholder, a key it does not offer shows nothing.
  value: string;
  onChoose: (key: string) => void;
}

export function StrategySelect({ value, onChoose }: StrategySelectProps) {
  return (
    <Select value={value} onValueChange={onChoose}>
      <SelectTrigger className="flex-1" aria-label="Grouping strategy">
        <SelectValue placeholder="Strategy..." />
      </SelectTrigger>
      <SelectContent>
        <SelectItem value="extension">Extension</SelectItem>
        <SelectItem value="alphabetical">Alphabetical</SelectItem>
        <SelectItem value="date">Date (Created)</SelectItem>
      </SelectContent>
    </Select>
  );
}
