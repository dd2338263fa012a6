import { describe, expect, it } from "vitest";
import casesText from "../../../tests/contract/run_grouping.json?raw";
import type { ActivityLogEntry } from "../types";
import { canUndoRun, groupRuns, isRunUndone, runIdOf } from "./groupRuns";
import { instantOf } from "./instant";

interface GroupingCase {
  name: string;
  entries: { id: number; rule_id: string | null; timestamp: string }[];
  runs: number[][];
}
const groupingCases = (JSON.parse(casesText) as { cases: GroupingCase[] }).cases;

const RULE_A = "3f2a9c4e-1b7d-4e8a-9c3b-5d6e7f8a9b0c";
const RULE_B = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d";

let nextId = 1;
function entry(
  rule_id: string | null,
  timestamp: string,
  result = "success",
  is_undone = false,
): ActivityLogEntry {
  return {
    id: nextId++,
    rule_id,
    file_path: `/home/u/in/f${nextId}.pdf`,
    action_type: "move",
    result,
    details: "/home/u/out/f.pdf",
    timestamp,
    is_undone,
  };
}

const at = (clock: string) => `2024-12-13T${clock}+00:00`;
const shape = (logs: ActivityLogEntry[]) =>
  groupRuns(logs).map((run) => ({ id: run.id, ids: run.entries.map((e) => e.id) }));

describe("instantOf", () => {
  it.each([
    ["2024-12-13T10:15:30+00:00", Date.UTC(2024, 11, 13, 10, 15, 30, 0)],
    ["2024-12-13T10:15:30.123+00:00", Date.UTC(2024, 11, 13, 10, 15, 30, 123)],
    ["2024-12-13T10:15:30.123456+00:00", Date.UTC(2024, 11, 13, 10, 15, 30, 123)],
    // Digits beyond the millisecond are cut off, not rounded.
    ["2024-12-13T10:15:30.123999999+00:00", Date.UTC(2024, 11, 13, 10, 15, 30, 123)],
    ["2024-12-13T10:15:30.5Z", Date.UTC(2024, 11, 13, 10, 15, 30, 500)],
    ["2024-12-13T11:15:30.000+01:00", Date.UTC(2024, 11, 13, 10, 15, 30, 0)],
    ["2024-12-13T09:45:30-00:30", Date.UTC(2024, 11, 13, 10, 15, 30, 0)],
  ])("%s", (text, expected) => {
    expect(instantOf(text)).toBe(expected);
  });

  it("gives NaN for text that is not a date-time", () => {
    expect(instantOf("yesterday")).toBeNaN();
  });
});

describe("groupRuns", () => {
  it("gives no runs for no entries", () => {
    expect(groupRuns([])).toEqual([]);
  });

  it.each([
    ["exactly 5,000 ms apart stay one run", at("10:15:35.000"), 1],
    ["5,001 ms apart make two runs", at("10:15:35.001"), 2],
    ["a gap of 5,000 ms once the nanoseconds are cut off stays one run", at("10:15:35.000999999"), 1],
    ["5,001 ms across fraction widths make two runs", at("10:15:35.001000"), 2],
  ])("%s", (_, later, runs) => {
    expect(groupRuns([entry(RULE_A, later), entry(RULE_A, at("10:15:30"))])).toHaveLength(runs);
  });

  it("chains neighbours: 0, 4, 8 and 12 s make one run named after the newest entry", () => {
    const logs = ["10:15:30", "10:15:34", "10:15:38", "10:15:42.123456700"].map((c) =>
      entry(RULE_A, at(c)),
    );
    const runs = groupRuns(logs);
    expect(runs).toHaveLength(1);
    expect(runs[0].id).toBe(`${RULE_A}-2024-12-13T10:15:42.123456700+00:00`);
    expect(runs[0].timestamp).toBe("2024-12-13T10:15:42.123456700+00:00");
    expect(runs[0].entries.map((e) => e.id)).toEqual([logs[3], logs[2], logs[1], logs[0]].map((e) => e.id));
  });

  it("splits at every change of rule, even within one second", () => {
    const newest = entry(RULE_A, at("10:15:30.900"));
    const middle = entry(RULE_B, at("10:15:30.500"));
    const oldest = entry(RULE_A, at("10:15:30.100"));
    expect(shape([newest, middle, oldest])).toEqual([
      { id: `${RULE_A}-${newest.timestamp}`, ids: [newest.id] },
      { id: `${RULE_B}-${middle.timestamp}`, ids: [middle.id] },
      { id: `${RULE_A}-${oldest.timestamp}`, ids: [oldest.id] },
    ]);
  });

  it("groups entries without a rule as manual runs", () => {
    const a = entry(null, at("10:15:32"));
    const b = entry(null, at("10:15:31"));
    const c = entry(RULE_A, at("10:15:30"));
    const d = entry(null, at("10:15:29"));
    const runs = groupRuns([a, b, c, d]);
    expect(runs.map((r) => [r.id, r.rule_id, r.entries.length])).toEqual([
      ["manual-2024-12-13T10:15:32+00:00", null, 2],
      [`${RULE_A}-2024-12-13T10:15:30+00:00`, RULE_A, 1],
      ["manual-2024-12-13T10:15:29+00:00", null, 1],
    ]);
  });

  it("an empty rule id is a run of its own, named manual", () => {
    const runs = groupRuns([entry("", at("10:15:31")), entry(null, at("10:15:30"))]);
    expect(runs.map((r) => r.id)).toEqual([
      "manual-2024-12-13T10:15:31+00:00",
      "manual-2024-12-13T10:15:30+00:00",
    ]);
  });

  it("sorts by instant, not by text or arrival, and keeps arrival order for equal instants", () => {
    const whole = entry(RULE_A, at("10:15:31"));
    const milli = entry(RULE_A, at("10:15:30.999"));
    const sameA = entry(RULE_A, at("10:15:31.000000"));
    const sameB = entry(RULE_A, at("10:15:31.000"));
    const newest = entry(RULE_A, at("10:15:31.000000001"));
    const runs = groupRuns([milli, whole, sameA, newest, sameB]);
    expect(runs).toHaveLength(1);
    // "newest" lies in the same millisecond as the three others and so keeps its place after them.
    expect(runs[0].entries.map((e) => e.id)).toEqual([whole.id, sameA.id, newest.id, sameB.id, milli.id]);
    expect(runs[0].id).toBe(`${RULE_A}-2024-12-13T10:15:31+00:00`);
  });

  it("counts the results of a run", () => {
    const logs = [
      entry(RULE_A, at("10:15:34"), "success"),
      entry(RULE_A, at("10:15:33"), "error"),
      entry(RULE_A, at("10:15:32"), "success", true),
      entry(RULE_A, at("10:15:31"), "skipped"),
      entry(RULE_A, at("10:15:30"), "Success"),
    ];
    const [run] = groupRuns(logs);
    expect([run.successCount, run.errorCount, run.skippedCount]).toEqual([2, 1, 1]);
  });

  it("does not change the list it is given", () => {
    const logs = [entry(RULE_A, at("10:15:30")), entry(RULE_A, at("10:15:31"))];
    const before = [...logs];
    groupRuns(logs);
    expect(logs).toEqual(before);
  });
});

// The cases the back end's undo is held to as well (tests/contract/run_grouping.json): the
// entries come in the order get_activity_log answers them.
describe("the grouping shared with undo_run", () => {
  it.each(groupingCases.map((c) => [c.name, c] as const))("%s", (_, c) => {
    const logs = c.entries.map((e) => ({ ...entry(e.rule_id, e.timestamp), id: e.id }));
    const runs = groupRuns(logs);
    expect(runs.map((run) => run.entries.map((e) => e.id))).toEqual(c.runs);
    for (const run of runs) expect(run.id).toBe(runIdOf(run.entries[0]));
  });
});

describe("undone and canUndo", () => {
  it.each<[string, [string, boolean][], boolean, boolean]>([
    ["only failures", [["error", false], ["error", false]], false, false],
    ["every success undone", [["success", true], ["success", true]], true, false],
    ["some successes undone", [["success", true], ["success", false]], false, true],
    ["nothing undone", [["success", false]], false, true],
    ["failures beside undone successes", [["error", false], ["success", true]], true, false],
    ["an undone flag on a failure does not count", [["error", true], ["skipped", false]], false, false],
  ])("%s", (_, results, undone, canUndo) => {
    const logs = results.map(([result, isUndone], i) =>
      entry(RULE_A, at(`10:15:3${i}`), result, isUndone),
    );
    const [run] = groupRuns(logs);
    expect(isRunUndone(run)).toBe(undone);
    expect(canUndoRun(run)).toBe(canUndo);
  });
});
