// Grouping the activity log into runs of actions.
//
// A run is what one rule did in one go: neighbouring entries (newest first) of the same rule that
// lie at most five seconds apart. Its id names the run towards the back end's undo, which reads
// the rule part back ("manual" or the whole rule id) and takes the rest as the run's timestamp.

import type { ActivityLogEntry } from "../types";
import { instantOf } from "./instant";

/** The greatest gap between neighbouring entries of one run. */
export const RUN_GAP_MS = 5_000;

export interface RunGroup {
  /** The run id: the newest entry's rule id or "manual", a hyphen, its timestamp as received. */
  id: string;
  rule_id: string | null;
  timestamp: string;
  /** Newest first. */
  entries: ActivityLogEntry[];
  successCount: number;
  errorCount: number;
  skippedCount: number;
}

export function runIdOf(newest: ActivityLogEntry): string {
  const rule = newest.rule_id !== null && newest.rule_id !== "" ? newest.rule_id : "manual";
  return `${rule}-${newest.timestamp}`;
}

function closeRun(entries: ActivityLogEntry[]): RunGroup {
  const newest = entries[0];
  const count = (result: string) => entries.filter((e) => e.result === result).length;
  return {
    id: runIdOf(newest),
    rule_id: newest.rule_id,
    timestamp: newest.timestamp,
    entries,
    successCount: count("success"),
    errorCount: count("error"),
    skippedCount: count("skipped"),
  };
}

/** The runs of the given entries, newest first; the entries may come in any order. */
export function groupRuns(logs: readonly ActivityLogEntry[]): RunGroup[] {
  // The sort is stable, so entries of the same instant keep the order they arrived in. An entry
  // whose timestamp cannot be read goes last instead of making the order undefined.
  const sorted = logs
    .map((entry) => ({ entry, at: instantOf(entry.timestamp) }))
    .sort((a, b) => {
      const aUnread = Number.isNaN(a.at);
      const bUnread = Number.isNaN(b.at);
      return aUnread || bUnread ? Number(aUnread) - Number(bUnread) : b.at - a.at;
    });

  const runs: RunGroup[] = [];
  let current: ActivityLogEntry[] = [];
  let previous: { rule_id: string | null; at: number } | null = null;
  for (const { entry, at } of sorted) {
    if (
      previous !== null &&
      (entry.rule_id !== previous.rule_id || Math.abs(previous.at - at) > RUN_GAP_MS)
    ) {
      runs.push(closeRun(current));
      current = [];
    }
    current.push(entry);
    previous = { rule_id: entry.rule_id, at };
  }
  if (current.length > 0) runs.push(closeRun(current));
  return runs;
}

function successes(run: RunGroup): ActivityLogEntry[] {
  return run.entries.filter((e) => e.result === "success");
}

/** Every successful entry of the run has been reversed (and there is at least one). */
export function isRunUndone(run: RunGroup): boolean {
  const done = successes(run);
  return done.length > 0 && done.every((e) => e.is_undone);
}

/** Some successful entry of the run is still in force. */
export function canUndoRun(run: RunGroup): boolean {
  return successes(run).some((e) => !e.is_undone);
}
