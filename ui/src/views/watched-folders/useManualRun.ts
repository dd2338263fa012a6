import { useState } from "react";
import { useTimedStatus } from "../../lib/useTimedStatus";
import { useAppStore } from "../../store/appStore";
import type { RunStrip } from "./FolderHeader";

const RUN_STRIP_MS = 5000;

// "Run Rules Now": one run at a time for the whole view. Each result clears itself 5 s after it
// came, whatever the strip shows by then; a timer that fires after the view has closed changes
// nothing.
export function useManualRun() {
  const runRulesOnFolder = useAppStore((state) => state.runRulesOnFolder);
  const [isRunning, setIsRunning] = useState(false);
  const [runStrip, showRunStrip, clearRunStrip] = useTimedStatus<RunStrip>(RUN_STRIP_MS);

  const run = async (path: string) => {
    setIsRunning(true);
    clearRunStrip();
    try {
      const text = await runRulesOnFolder(path);
      showRunStrip({ text, failed: false });
    } catch (error) {
      console.error("Failed to run rules:", error);
      showRunStrip({ text: "Failed to run rules", failed: true });
    }
    setIsRunning(false);
  };

  return { isRunning, runStrip, run };
}
