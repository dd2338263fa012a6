import type { ReactNode } from "react";
import { Activity, FileText, Settings } from "lucide-react";
import { quietCard } from "../../styles/surfaces";
import { cn } from "../../lib/cn";
import { filesFigure, useProcessedToday } from "./processedToday";

interface FolderCardsProps {
  folderPath: string;
  onAddRule: () => void;
  onOpenSettings: () => void;
  onOpenActivity: () => void;
}

function IconTile({ children }: { children: ReactNode }) {
  return (
    <span className="mb-3 flex h-10 w-10 items-center justify-center rounded-lg bg-white shadow-sm">
      {children}
    </span>
  );
}

const clickable = "block w-full cursor-pointer text-left transition-colors";

// Mark the "Add New Rule" card and the settings button, to which focus returns when the editor
// or the settings box that they opened closes.
export const ADD_RULE_CARD = "add-rule";
export const SETTINGS_BUTTON = "global-settings";

// The three cards under the folder header. The small settings button belongs to the first card
// but sits in the corner of the detail area (the nearest positioned box). It is a control of
// its own beside the card, not inside it, so that each is one stop for the keyboard and the
// button's click never reaches the card.
export function FolderCards({ folderPath, onAddRule, onOpenSettings, onOpenActivity }: FolderCardsProps) {
  const processedToday = useProcessedToday(folderPath);
  return (
    <>
      <button
        type="button"
        title="Global Settings"
        aria-label="Global Settings"
        data-focus-key={SETTINGS_BUTTON}
        className="absolute right-4 top-4 z-10 flex h-8 w-8 items-center justify-center rounded-full border border-gray-100 bg-white text-gray-400 shadow-sm hover:bg-gray-100"
        onClick={onOpenSettings}
      >
        <Settings className="h-4 w-4" aria-hidden="true" />
      </button>
      <div className="grid grid-cols-1 gap-4 md:grid-cols-3">
        <button
          type="button"
          data-focus-key={ADD_RULE_CARD}
          className={cn(quietCard, clickable, "p-4 hover:border-blue-300 hover:bg-blue-50/50")}
          onClick={onAddRule}
        >
          <IconTile>
            <Settings className="h-5 w-5 text-indigo-500" aria-hidden="true" />
          </IconTile>
          <span className="block font-medium text-gray-900">Add New Rule</span>
          <span className="block text-sm text-gray-500">Configure automation</span>
        </button>
        <div className={cn(quietCard, "p-4")}>
          <IconTile>
            <FileText className="h-5 w-5 text-orange-500" aria-hidden="true" />
          </IconTile>
          <div className="text-2xl font-bold text-gray-900">{filesFigure(processedToday)}</div>
          <div className="text-sm text-gray-500">Processed today</div>
        </div>
        <button
          type="button"
          className={cn(quietCard, clickable, "p-4 hover:border-gray-300")}
          onClick={onOpenActivity}
        >
          <IconTile>
            <Activity className="h-5 w-5 text-green-600" aria-hidden="true" />
          </IconTile>
          <span className="block font-medium text-gray-900">Activity Log</span>
          <span className="block text-sm text-gray-500">View history</span>
        </button>
      </div>
    </>
  );
}
