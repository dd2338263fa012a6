import { useState } from "react";
import { Trash2, TriangleAlert } from "lucide-react";
import { Button } from "../../components/ui/button";
import { StatusStrip } from "../../components/ui/status-strip";
import { useShown } from "../../lib/useShown";
import { useTimedStatus } from "../../lib/useTimedStatus";
import { confirmDialog } from "../../native/dialogs";
import { useAppStore } from "../../store/appStore";
import { Section } from "./SettingsParts";

export const CLEAR_STATUS_MS = 3_000;
export const CLEAR_QUESTION =
  "Are you sure you want to clear all activity logs? This action cannot be undone.";

type ClearStatus = "success" | "error";

// Clearing the whole activity log, after a confirmation, with a strip that says how it went.
export function DangerZone() {
  // Answers and timers that arrive after the page was left change nothing.
  const shown = useShown();
  const clearActivityLog = useAppStore((state) => state.clearActivityLog);
  const [isClearing, setIsClearing] = useState(false);
  const [clearStatus, showClearStatus, hideClearStatus] = useTimedStatus<ClearStatus>(CLEAR_STATUS_MS);

  const clearLogs = async () => {
    if (!(await confirmDialog(CLEAR_QUESTION))) return;
    if (!shown.current) return;
    setIsClearing(true);
    hideClearStatus();
    let status: ClearStatus;
    try {
      await clearActivityLog();
      status = "success";
    } catch (error) {
      console.error("Failed to clear logs:", error);
      status = "error";
    }
    if (!shown.current) return;
    showClearStatus(status);
    setIsClearing(false);
  };

  return (
    <Section
      className="border-red-100"
      title={
        <span className="flex items-center gap-2 text-red-600">
          <TriangleAlert size={20} aria-hidden="true" />
          Danger Zone
        </span>
      }
    >
      <div className="flex items-center justify-between gap-4 rounded-lg border border-red-100 bg-red-50 p-4">
        <div>
          <h3 className="font-medium text-red-900">Clear Activity Logs</h3>
          <p className="text-sm text-red-700">Permanently remove all history of file operations.</p>
        </div>
        <Button variant="destructive" size="sm" disabled={isClearing} onClick={() => void clearLogs()}>
          <Trash2 size={16} className="mr-2" aria-hidden="true" />
          {isClearing ? "Clearing..." : "Clear Logs"}
        </Button>
      </div>
      {clearStatus !== null && (
        <StatusStrip
          failed={clearStatus === "error"}
          text={clearStatus === "error" ? "Failed to clear activity logs" : "Activity logs cleared successfully"}
          className="mt-4 px-4 py-2"
        />
      )}
    </Section>
  );
}
