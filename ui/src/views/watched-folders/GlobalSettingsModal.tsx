import { useRef, useState } from "react";
import { useTimedStatus } from "../../lib/useTimedStatus";
import { Check, X } from "lucide-react";
import { Button } from "../../components/ui/button";
import { Input } from "../../components/ui/input";
import { useFocusTrap } from "../../lib/focusTrap";
import { defaultDateFormat, saveDefaultDateFormat } from "../../rules/defaultDateFormat";
import { modalBackdrop, modalPanel } from "../../styles/surfaces";

const SAVED_MARK_MS = 2000;

interface GlobalSettingsModalProps {
  isOpen: boolean;
  onClose: () => void;
}

// The box that holds the date pattern new date groupings start with. Each opening reads the
// saved pattern afresh, so what was typed and not saved is gone.
export function GlobalSettingsModal({ isOpen, onClose }: GlobalSettingsModalProps) {
  if (!isOpen) return null;
  return <SettingsBox onClose={onClose} />;
}

function SettingsBox({ onClose }: { onClose: () => void }) {
  const [formatDraft, setFormatDraft] = useState(defaultDateFormat);
  // The check mark goes 2 s after each save.
  const [saved, showSaved] = useTimedStatus<true>(SAVED_MARK_MS);
  // The box holds the keyboard while it is open, starting in the format field. No key closes
  // it: only "Close" and the cross do.
  const panel = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  useFocusTrap(panel, field);

  const save = () => {
    saveDefaultDateFormat(formatDraft);
    showSaved(true);
  };

  return (
    <div
      className={modalBackdrop}
      // A click on the backdrop does nothing, and leaves focus where it was.
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) event.preventDefault();
      }}
    >
      <div
        ref={panel}
        tabIndex={-1}
        className={modalPanel}
        role="dialog"
        aria-modal="true"
        aria-labelledby="settings-title"
      >
        <div className="flex items-center justify-between rounded-t-xl border-b border-gray-200 bg-gray-50 px-6 py-4">
          <h3 id="settings-title" className="text-lg font-semibold text-gray-900">
            Settings
          </h3>
          <Button variant="ghost" size="icon" onClick={onClose} aria-label="Close settings">
            <X className="h-4 w-4" />
          </Button>
        </div>
        <div className="space-y-3 p-6">
          <h4 className="font-medium text-gray-900">Date Grouping Defaults</h4>
          <label
            className="block text-xs font-medium uppercase tracking-wide text-gray-500"
            htmlFor="default-date-format"
          >
            Default Custom Date Format
          </label>
          <div className="flex gap-2">
            <Input
              ref={field}
              id="default-date-format"
              className="font-mono"
              placeholder="%Y-%m-%d"
              value={formatDraft}
              onChange={(event) => setFormatDraft(event.target.value)}
            />
            <Button className="min-w-[80px]" onClick={save}>
              {saved ? <Check className="h-4 w-4" aria-label="Saved" /> : "Save"}
            </Button>
          </div>
          <p className="text-xs text-gray-500">
            Use standard strftime tokens: %Y (Year), %m (Month), %d (Day), %B (Month Name).
            <br />
            Example: <code className="rounded bg-gray-100 px-1 font-mono">%Y/%B</code> creates
            "2024/May".
          </p>
        </div>
        <div className="flex justify-end rounded-b-xl border-t border-gray-200 bg-gray-50 px-6 py-4">
          <Button variant="outline" onClick={onClose}>
            Close
          </Button>
        </div>
      </div>
    </div>
  );
}
