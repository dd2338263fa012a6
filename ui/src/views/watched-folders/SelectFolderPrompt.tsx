import { Folder } from "lucide-react";
import { useRef } from "react";
import { usePulse } from "../../lib/usePulse";

// What the detail area shows while no folder is selected: a disc that pulses slowly. The canvas
// over the disc is where the pulse is painted when the window redraws only what changed (see
// usePulse); at rest it is clear.
export function SelectFolderPrompt() {
  const disc = useRef<HTMLDivElement>(null);
  const overlay = useRef<HTMLCanvasElement>(null);
  usePulse(disc, overlay);
  return (
    <div className="flex h-full flex-col items-center justify-center p-8 text-center">
      <div
        data-testid="select-folder-disc"
        className="relative mb-4 flex h-24 w-24 items-center justify-center rounded-full bg-gray-50"
        ref={disc}
      >
        <Folder className="h-12 w-12 text-gray-500" />
        <canvas
          data-testid="select-folder-pulse"
          aria-hidden="true"
          className="pointer-events-none absolute inset-0 h-full w-full"
          ref={overlay}
        />
      </div>
      <h2 className="text-xl font-semibold text-gray-900">Select a Folder</h2>
      <p className="mt-2 text-sm text-gray-500">
        Choose a folder from the sidebar to manage its automation rules.
      </p>
    </div>
  );
}
