import { Folder } from "lucide-react";
import { useRef } from "react";
import { usePulse } from "../../lib/usePulse";

// What the detail area shows while no folder is selected: a disc that pulses slowly.
export function SelectFolderPrompt() {
  const disc = useRef<HTMLDivElement>(null);
  usePulse(disc);
  return (
    <div className="flex h-full flex-col items-center justify-center p-8 text-center">
      <div
        data-testid="select-folder-disc"
        className="mb-4 flex h-24 w-24 items-center justify-center rounded-full bg-gray-50"
        ref={disc}
      >
        <Folder className="h-12 w-12 text-gray-500" />
      </div>
      <h2 className="text-xl font-semibold text-gray-900">Select a Folder</h2>
      <p className="mt-2 text-sm text-gray-500">
        Choose a folder from the sidebar to manage its automation rules.
      </p>
    </div>
  );
}
