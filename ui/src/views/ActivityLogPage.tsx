// The activity log, grouped into runs of actions, with undo of a run. The view keeps itself
// current by reading the log when it is shown and every five seconds while it stays shown.

import { useCallback, useEffect, useId, useState } from "react";
import {
  ChevronDown,
  ChevronRight,
  CircleAlert,
  CircleCheckBig,
  CirclePlay,
  Clock,
  File,
  Undo2,
} from "lucide-react";
import type { ActivityLogEntry } from "../types";
import { StatusStrip } from "../components/ui/status-strip";
import { cn } from "../lib/cn";
import { useShown } from "../lib/useShown";
import { useTimedStatus } from "../lib/useTimedStatus";
import { useAppStore } from "../store/appStore";
import { badge, busyRing, compactCard } from "../styles/surfaces";
import { canUndoRun, groupRuns, isRunUndone, type RunGroup } from "../activity/groupRuns";
import { undoOutcome, type UndoOutcome } from "../activity/undoAnswer";
import { baseName, capitalised, localDateTime, localTime } from "../activity/display";

export const POLL_INTERVAL_MS = 5_000;
export const UNDO_RESULT_MS = 5_000;

interface UndoResult {
  runId: string;
  message: string;
  type: UndoOutcome;
}

const withMember = (set: ReadonlySet<string>, id: string) => new Set(set).add(id);
function withoutMember(set: ReadonlySet<string>, id: string) {
  const next = new Set(set);
  next.delete(id);
  return next;
}

export function ActivityLogPage() {
  // Answers and timers that arrive after the view was left change nothing.
  const shown = useShown();
  const loadActivityLog = useAppStore((state) => state.loadActivityLog);
  const undo = useAppStore((state) => state.undoRun);
  const [logs, setLogs] = useState<ActivityLogEntry[]>([]);
  const [loading, setLoading] = useState(true);
  const [expandedRuns, setExpandedRuns] = useState<ReadonlySet<string>>(new Set());
  const [undoingRuns, setUndoingRuns] = useState<ReadonlySet<string>>(new Set());
  const [undoResult, showUndoResult, clearUndoResult] = useTimedStatus<UndoResult>(UNDO_RESULT_MS);

  const loadLogs = useCallback(
    () =>
      loadActivityLog()
        .then(
          (entries) => {
            if (shown.current) setLogs(entries);
          },
          (error: unknown) => console.error("Failed to load logs", error),
        )
        .then(() => {
          if (shown.current) setLoading(false);
        }),
    [loadActivityLog, shown],
  );

  useEffect(() => {
    void loadLogs();
    // Loads are not serialised: each tick starts one, and the one that finishes last wins.
    const timer = setInterval(() => void loadLogs(), POLL_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [loadLogs]);

  const undoRun = async (runId: string) => {
    setUndoingRuns((runs) => withMember(runs, runId));
    clearUndoResult();
    try {
      const message = await undo(runId);
      // A partly failed undo is answered as a successful call with the errors in its text.
      showUndoResult({ runId, message, type: undoOutcome(message) });
      await loadLogs();
    } catch (error) {
      console.error("Failed to undo:", error);
      showUndoResult({ runId, message: "Failed to undo operations", type: "error" });
    }
    if (shown.current) setUndoingRuns((runs) => withoutMember(runs, runId));
  };

  const toggleRun = (runId: string) =>
    setExpandedRuns((runs) => (runs.has(runId) ? withoutMember(runs, runId) : withMember(runs, runId)));

  const runs = groupRuns(logs);

  return (
    <div className="h-full overflow-y-auto">
      <div className="mx-auto max-w-5xl space-y-6 p-8">
        <header>
          <h1 className="text-3xl font-bold tracking-tight text-gray-900">Activity Log</h1>
          <p className="mt-1 text-gray-500">See what Dovrel has been up to.</p>
        </header>

        {loading ? (
          <p className="py-12 text-center text-gray-500">Loading...</p>
        ) : runs.length === 0 ? (
          <div className="flex flex-col items-center gap-4 rounded-xl border border-gray-200 bg-white py-16 text-gray-500">
            <Clock size={48} className="text-gray-400" aria-hidden="true" />
            <p>No activity recorded yet.</p>
          </div>
        ) : (
          <div className="space-y-4">
            {runs.map((run) => (
              <RunCard
                key={run.id}
                run={run}
                open={expandedRuns.has(run.id)}
                undoing={undoingRuns.has(run.id)}
                result={undoResult !== null && undoResult.runId === run.id ? undoResult : null}
                onToggle={() => toggleRun(run.id)}
                onUndo={() => void undoRun(run.id)}
              />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}

interface RunCardProps {
  run: RunGroup;
  open: boolean;
  undoing: boolean;
  result: UndoResult | null;
  onToggle(): void;
  onUndo(): void;
}

function RunCard({ run, open, undoing, result, onToggle, onUndo }: RunCardProps) {
  const undone = isRunUndone(run);
  const canUndo = canUndoRun(run);
  const fromRule = run.rule_id !== null && run.rule_id !== "";
  const count = run.entries.length;
  const Chevron = open ? ChevronDown : ChevronRight;
  const tableId = useId();

  return (
    <article className={cn(compactCard, "overflow-hidden")} data-run-id={run.id}>
      {/* The whole row opens and closes the run under the pointer; for the keyboard its title
          part is the button that does it (Enter and Space click it, and the click reaches the
          row). The undo button stands beside it, never inside it. */}
      <div className="flex cursor-pointer items-center gap-4 p-4 hover:bg-gray-50" onClick={onToggle}>
        <button
          type="button"
          className="flex min-w-0 flex-1 items-center gap-4 rounded-md text-left"
          aria-expanded={open}
          aria-controls={open ? tableId : undefined}
        >
          <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-lg bg-blue-50">
            <Chevron size={20} className="text-blue-600" aria-hidden="true" />
          </span>
          <span className="block min-w-0 flex-1">
            <span className="flex flex-wrap items-center gap-2">
              <CirclePlay size={16} className="text-gray-400" aria-hidden="true" />
              <span className="font-semibold text-gray-900">{fromRule ? "Rule Execution" : "Manual Run"}</span>
              <span className="text-sm text-gray-500">{localDateTime(run.timestamp)}</span>
              {undone && <span className={badge.grey}>Undone</span>}
            </span>
            <span className="mt-0.5 block text-sm text-gray-500">
              {`${count} file${count === 1 ? "" : "s"} processed`}
            </span>
          </span>
        </button>
        <div className="flex shrink-0 items-center gap-3 text-sm font-medium">
          {run.successCount > 0 && (
            <span className="flex items-center gap-1 text-green-600" title="Succeeded">
              <CircleCheckBig size={16} aria-hidden="true" />
              {run.successCount}
            </span>
          )}
          {run.errorCount > 0 && (
            <span className="flex items-center gap-1 text-red-600" title="Failed">
              <CircleAlert size={16} aria-hidden="true" />
              {run.errorCount}
            </span>
          )}
          {run.skippedCount > 0 && (
            <span className="flex items-center gap-1 text-yellow-600" title="Skipped">
              <File size={16} aria-hidden="true" />
              {run.skippedCount}
            </span>
          )}
          <button
            type="button"
            className="flex items-center gap-1.5 rounded-md border border-gray-300 bg-white px-3 py-1.5 text-xs font-medium text-gray-700 transition-colors hover:border-gray-400 hover:bg-gray-50 disabled:cursor-not-allowed disabled:border-gray-200 disabled:bg-gray-100 disabled:text-gray-400"
            disabled={undoing || !canUndo}
            title={undone ? "This run has been undone" : "Undo all operations from this run"}
            onClick={(event) => {
              // The button sits in the header row, which opens and closes the run.
              event.stopPropagation();
              onUndo();
            }}
          >
            {undoing ? (
              <>
                <span className={busyRing.small} aria-hidden="true" />
                Undoing...
              </>
            ) : undone ? (
              <>
                <Undo2 size={14} className="opacity-50" aria-hidden="true" />
                Undone
              </>
            ) : (
              <>
                <Undo2 size={14} aria-hidden="true" />
                Undo
              </>
            )}
          </button>
        </div>
      </div>

      {result !== null && (
        <StatusStrip failed={result.type !== "success"} text={result.message} className="mx-4 mb-4 px-4 py-2" />
      )}

      {open && <EntryTable id={tableId} entries={run.entries} />}
    </article>
  );
}

const RESULT_LOOK: Record<string, { icon: typeof File; icon_colour: string; text: string }> = {
  success: { icon: CircleCheckBig, icon_colour: "text-green-500", text: "text-green-600" },
  error: { icon: CircleAlert, icon_colour: "text-red-500", text: "text-red-600" },
  skipped: { icon: File, icon_colour: "text-yellow-500", text: "text-yellow-600" },
};

function EntryTable({ id, entries }: { id: string; entries: ActivityLogEntry[] }) {
  return (
    <div id={id} className="border-t border-gray-100 bg-gray-50 p-4">
      <table className="w-full text-left text-sm">
        <thead>
          <tr className="text-xs tracking-wide text-gray-500 uppercase">
            <th className="px-3 py-2 font-medium">Status</th>
            <th className="px-3 py-2 font-medium">File</th>
            <th className="px-3 py-2 font-medium">Action</th>
            <th className="px-3 py-2 font-medium">Time</th>
          </tr>
        </thead>
        <tbody className="divide-y divide-gray-100">
          {entries.map((entry) => (
            <EntryRow key={entry.id} entry={entry} />
          ))}
        </tbody>
      </table>
    </div>
  );
}

function EntryRow({ entry }: { entry: ActivityLogEntry }) {
  const look = Object.hasOwn(RESULT_LOOK, entry.result) ? RESULT_LOOK[entry.result] : undefined;
  const undone = entry.is_undone;
  const Icon = look?.icon;
  return (
    <tr className={cn("bg-white", undone && "bg-gray-100 opacity-80")} data-undone={undone}>
      <td className="px-3 py-2">
        <span
          className={cn(
            "flex items-center gap-1.5 font-medium",
            undone ? "text-gray-500 line-through" : look?.text,
          )}
        >
          {Icon && (
            <Icon
              size={16}
              className={cn("shrink-0", undone && entry.result === "success" ? "text-gray-500" : look?.icon_colour)}
              aria-hidden="true"
            />
          )}
          {capitalised(entry.result) + (undone ? " (Undone)" : "")}
        </span>
      </td>
      <td className="px-3 py-2">
        <div
          className={cn(
            "max-w-[300px] truncate font-medium text-gray-900",
            undone && "text-gray-500 line-through",
          )}
          title={entry.file_path}
        >
          {baseName(entry.file_path)}
        </div>
        <div className="max-w-[300px] truncate font-mono text-xs text-gray-500" title={entry.file_path}>
          {entry.file_path}
        </div>
      </td>
      <td className="px-3 py-2 text-gray-700">{capitalised(entry.action_type)}</td>
      <td className="px-3 py-2 text-xs text-gray-500">{localTime(entry.timestamp)}</td>
    </tr>
  );
}
