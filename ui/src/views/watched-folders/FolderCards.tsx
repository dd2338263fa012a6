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
    <div className="mb-3 flex h-10 w-10 items-center justify-center rounded-lg bg-white shadow-sm">
      {children}
    </div>
  );
}

const clickable = "cursor-pointer transition-colors";

// The three cards under the folder header. The small settings button belongs to the first card
// but sits in the corner of the detail area (the nearest positioned box), and its click is kept
// from the card so that it opens the settings box alone.
export function FolderCards({ folderPath, onAddRule, onOpenSettings, onOpenActivity }: FolderCardsProps) {
  const processedToday = useProcessedToday(folderPath);
  return (
    <div className="grid grid-cols-1 gap-4 md:grid-cols-3">
      <div
        role="button"
        tabIndex={0}
        className={cn(quietCard, clickable, "p-4 hover:border-blue-300 hover:bg-blue-50/50")}
        onClick={onAddRule}
        onKeyDown={(event) => {
          if (event.key === "Enter" || event.key === " ") onAddRule();
        }}
      >
        <button
          type="button"
          title="Global Settings"
          className="absolute right-4 top-4 z-10 flex h-8 w-8 items-center justify-center rounded-full border border-gray-100 bg-white text-gray-400 shadow-sm hover:bg-gray-100"
          onClick={(event) => {
            event.stopPropagation();
            onOpenSettings();
          }}
          onKeyDown={(event) => event.stopPropagation()}
        >
          <Settings className="h-4 w-4" />
        </button>
        <IconTile>
          <Settings className="h-5 w-5 text-indigo-500" />
        </IconTile>
        <div className="font-medium text-gray-900">Add New Rule</div>
        <div className="text-sm text-gray-500">Configure automation</div>
      </div>
      <div className={cn(quietCard, "p-4")}>
        <IconTile>
          <FileText className="h-5 w-5 text-orange-500" />
        </IconTile>
        <div className="text-2xl font-bold text-gray-900">{filesFigure(processedToday)}</div>
        <div className="text-sm text-gray-500">Processed today</div>
      </div>
      <div
        role="button"
        tabIndex={0}
        className={cn(quietCard, clickable, "p-4 hover:border-gray-300")}
        onClick={onOpenActivity}
        onKeyDown={(event) => {
          if (event.key === "Enter" || event.key === " ") onOpenActivity();
        }}
      >
        <IconTile>
          <Activity className="h-5 w-5 text-green-600" />
        </IconTile>
        <div className="font-medium text-gray-900">Activity Log</div>
        <div className="text-sm text-gray-500">View history</div>
      </div>
    </div>
  );
}
