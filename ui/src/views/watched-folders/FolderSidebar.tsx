import { Folder, Plus } from "lucide-react";
import { Button } from "../../components/ui/button";
import { cn } from "../../lib/cn";
import { pathBaseName } from "../../rules/pathBaseName";
import type { WatchedFolder } from "../../types";

interface FolderSidebarProps {
  folders: WatchedFolder[];
  selectedPath: string | null;
  onSelect: (path: string) => void;
  onAdd: () => void;
  className?: string;
}

function tileLook(selected: boolean, watched: boolean): string {
  if (selected) return "bg-blue-50 text-blue-600";
  return watched ? "bg-green-50 text-green-600" : "bg-gray-100 text-gray-500";
}

export function FolderSidebar({ folders, selectedPath, onSelect, onAdd, className }: FolderSidebarProps) {
  return (
    <aside className={cn("flex h-full flex-col border-r border-gray-200 bg-gray-50", className)}>
      <div className="flex items-center justify-between border-b border-gray-200 bg-white px-4 py-3">
        <h2 className="font-semibold text-gray-900">Watched Folders</h2>
        <Button variant="ghost" size="icon" title="Add Folder" onClick={onAdd}>
          <Plus className="h-4 w-4" />
        </Button>
      </div>
      <div className="flex-1 space-y-1 overflow-y-auto p-3">
        {folders.length === 0 ? (
          <div className="flex flex-col items-center gap-3 px-4 py-8 text-center">
            <div className="flex h-10 w-10 items-center justify-center rounded-full bg-gray-100">
              <Folder className="h-5 w-5 text-gray-500" />
            </div>
            <p className="text-sm text-gray-500">No folders yet.</p>
            <Button variant="outline" size="sm" className="w-full" onClick={onAdd}>
              Add Folder
            </Button>
          </div>
        ) : (
          folders.map((folder) => {
            const selected = folder.path === selectedPath;
            return (
              <button
                key={folder.path}
                type="button"
                onClick={() => onSelect(folder.path)}
                aria-current={selected ? "true" : undefined}
                className={cn(
                  "flex w-full items-center gap-3 rounded-lg p-3 text-left transition-colors",
                  selected
                    ? "border border-gray-200 bg-white shadow-sm ring-1 ring-black/5"
                    : "hover:bg-gray-100",
                )}
                data-testid="folder-card"
              >
                <div
                  className={cn(
                    "flex h-9 w-9 shrink-0 items-center justify-center rounded-lg",
                    tileLook(selected, folder.enabled),
                  )}
                >
                  <Folder className="h-5 w-5" />
                </div>
                <div className="min-w-0 flex-1">
                  <div className="truncate text-sm font-medium text-gray-900" title={pathBaseName(folder.path)}>
                    {pathBaseName(folder.path)}
                  </div>
                  <div className="truncate text-xs text-gray-500" title={folder.path}>
                    {folder.path}
                  </div>
                </div>
              </button>
            );
          })
        )}
      </div>
    </aside>
  );
}
