import { CirclePause, CirclePlay, Trash2 } from "lucide-react";
import { Button } from "../../components/ui/button";
import { cn } from "../../lib/cn";
import { pathBaseName } from "../../rules/pathBaseName";
import { StatusStrip } from "../../components/ui/status-strip";
import { badge, busyRing } from "../../styles/surfaces";
import type { WatchedFolder } from "../../types";

export interface RunStrip {
  text: string;
  failed: boolean;
}

interface FolderHeaderProps {
  folder: WatchedFolder;
  isRunning: boolean;
  runStrip: RunStrip | null;
  onRun: () => void;
  onToggle: () => void;
  onRemove: () => void;
}

// The selected folder's name, state and path, with the buttons that act on the folder and the
// strip that reports the last run.
export function FolderHeader({ folder, isRunning, runStrip, onRun, onToggle, onRemove }: FolderHeaderProps) {
  return (
    // The two halves stand side by side while the name half keeps at least 15rem beside the
    // buttons; in the narrower detail area of the default window the buttons go under it.
    <div className="flex flex-col gap-4 border-b border-gray-200 pb-6 md:flex-row md:flex-wrap md:items-start md:justify-between">
      <div className="min-w-0 md:min-w-[15rem] md:flex-1">
        <div className="flex min-w-0 items-center gap-3">
          {/* Cut by clipping, not by hiding: WebDriver takes a box whose overflow is hidden
              for one that is not shown, and the ellipsis is the same. */}
          <h1
            className="min-w-0 overflow-clip text-ellipsis whitespace-nowrap text-xl font-bold text-gray-900 md:text-2xl"
            title={pathBaseName(folder.path)}
          >
            {pathBaseName(folder.path)}
          </h1>
          <span className={cn(folder.enabled ? badge.green : badge.grey, folder.enabled && "bg-green-100", "shrink-0")}>
            {folder.enabled ? "Active" : "Paused"}
          </span>
        </div>
        {/* Broken between the path's parts where it can be, inside a part only when one part
            is too long for the line. */}
        <p className="mt-1 font-mono text-xs text-gray-500 [overflow-wrap:anywhere]">{folder.path}</p>
      </div>
      <div className="flex min-w-0 max-w-full flex-col items-end gap-2 md:ml-auto">
        <div className="flex shrink-0 items-center gap-2">
          <Button variant="outline" disabled={isRunning} onClick={onRun} className="gap-2">
            {isRunning ? (
              <>
                <span className={busyRing.small} />
                Running...
              </>
            ) : (
              <>
                <CirclePlay className="h-4 w-4" />
                Run Rules Now
              </>
            )}
          </Button>
          {folder.enabled ? (
            <Button
              variant="ghost"
              size="icon"
              title="Pause Watching"
              className="text-orange-500 hover:bg-orange-50 hover:text-orange-500"
              onClick={onToggle}
            >
              <CirclePause className="h-4 w-4" />
            </Button>
          ) : (
            <Button
              variant="ghost"
              size="icon"
              title="Resume Watching"
              className="text-green-600 hover:bg-green-50 hover:text-green-600"
              onClick={onToggle}
            >
              <CirclePlay className="h-4 w-4" />
            </Button>
          )}
          <Button
            variant="ghost"
            size="icon"
            title="Remove Folder"
            className="text-gray-400 hover:bg-red-50 hover:text-red-600"
            onClick={onRemove}
          >
            <Trash2 className="h-4 w-4" />
          </Button>
        </div>
        {runStrip && (
          <StatusStrip
            failed={runStrip.failed}
            text={runStrip.text}
            className={cn(
              // A long folder path wraps inside the strip instead of squeezing the title.
              "max-w-full rounded-md px-3 py-1.5 [overflow-wrap:anywhere] md:max-w-[24rem]",
              !runStrip.failed && "text-green-700",
            )}
          />
        )}
      </div>
    </div>
  );
}
