// The command surface as the back end is written to it (tests/contract/commands.json): the
// commands the page calls, their argument keys and JSON types, their answers, and the run form
// that the activity log and the back end's undo share. The back end's own test reads the same
// file, so a change that one side makes and the other does not follow fails a test.
//
// The table below is typed against `Commands` (types.ts): a command added, dropped or changed
// there without it fails `tsc`; the table not matching the contract fails here.

import { afterEach, describe, expect, it } from "vitest";
import contractText from "../../tests/contract/commands.json?raw";
import { groupRuns, RUN_GAP_MS, runIdOf } from "./activity/groupRuns";
import { undoOutcome } from "./activity/undoAnswer";
import { invokeCommand } from "./bridge";
import { installBridge, removeBridge } from "./test/fakeBridge";
import type { ActivityLogEntry, CommandName, Commands, Rule, WatchedFolder } from "./types";

interface ContractCommand {
  name: string;
  args: { key: string; type: string }[];
  answer: string;
}

interface Contract {
  commands: ContractCommand[];
  notCalledByPage: string[];
  run: { gapSeconds: number; manualRulePart: string; separator: string; ruleIdLength: number };
  undoSummary: { allUndone: string; withErrors: string; errorSeparator: string };
}

const contract = JSON.parse(contractText) as Contract;

type ArgTypeName<T> = [T] extends [string] ? "string" : [T] extends [boolean] ? "boolean" : never;

type AnswerName<T> = [T] extends [null]
  ? "null"
  : [T] extends [string]
    ? "string"
    : [T] extends [number]
      ? "integer"
      : [T] extends [string[]]
        ? "string[]"
        : [T] extends [WatchedFolder[]]
          ? "WatchedFolder[]"
          : [T] extends [Rule[]]
            ? "Rule[]"
            : [T] extends [ActivityLogEntry[]]
              ? "ActivityLogEntry[]"
              : never;

type Shape<N extends CommandName> = {
  args: { [K in keyof Commands[N]["args"]]-?: ArgTypeName<Commands[N]["args"][K]> };
  answer: AnswerName<Commands[N]["answer"]>;
};

// The page's commands as types.ts declares them; the keys of `args` in the order they are sent.
const PAGE_COMMANDS: { [N in CommandName]: Shape<N> } = {
  get_watched_folders: { args: {}, answer: "WatchedFolder[]" },
  add_watched_folder: { args: { path: "string" }, answer: "string" },
  remove_watched_folder: { args: { path: "string" }, answer: "string" },
  set_folder_watching_state: { args: { path: "string", enabled: "boolean" }, answer: "null" },
  get_rules: { args: {}, answer: "Rule[]" },
  save_rule: { args: { ruleJson: "string" }, answer: "string" },
  delete_rule: { args: { id: "string" }, answer: "null" },
  test_rule: { args: { ruleJson: "string" }, answer: "string[]" },
  run_rules_on_folder: { args: { folderPath: "string" }, answer: "string" },
  get_activity_log: { args: {}, answer: "ActivityLogEntry[]" },
  count_processed_today: { args: { folderPath: "string" }, answer: "integer" },
  clear_activity_logs: { args: {}, answer: "null" },
  undo_run: { args: { runId: "string" }, answer: "string" },
};

const pageSide = Object.entries(PAGE_COMMANDS).map(([name, shape]) => ({
  name,
  args: Object.entries(shape.args).map(([key, type]) => ({ key, type })),
  answer: shape.answer,
}));

const contractSide = contract.commands
  .filter((command) => !contract.notCalledByPage.includes(command.name))
  .map(({ name, args, answer }) => ({ name, args, answer }));

const byName = (a: { name: string }, b: { name: string }) => a.name.localeCompare(b.name);

function filled(template: string, values: Record<string, string>): string {
  return template.replace(/\{(\w+)\}/g, (_, field: string) => values[field]);
}

afterEach(removeBridge);

describe("the command contract", () => {
  it("is the page's commands, argument types and answers", () => {
    expect(contractSide.length).toBeGreaterThan(0);
    expect([...pageSide].sort(byName)).toEqual([...contractSide].sort(byName));
  });

  it("is what the bridge sends: each command by its name with exactly its argument keys", async () => {
    const bridge = installBridge(() => null);
    for (const { name, args } of contractSide) {
      const sent = Object.fromEntries(
        args.map(({ key, type }) => [key, type === "boolean" ? true : "x"]),
      );
      await (invokeCommand as (n: string, a: object) => Promise<unknown>)(name, sent);
    }
    expect(bridge.calls.map((c) => ({ name: c.name, keys: Object.keys(c.args) }))).toEqual(
      contractSide.map(({ name, args }) => ({ name, keys: args.map((a) => a.key) })),
    );
  });
});

describe("the run form", () => {
  const { gapSeconds, manualRulePart, separator, ruleIdLength } = contract.run;
  const RULE = "3f2a9c4e-1b7d-4e8a-9c3b-5d6e7f8a9b0c";
  const log = (rule_id: string | null, timestamp: string, id = 1): ActivityLogEntry => ({
    id,
    rule_id,
    file_path: "/in/a.txt",
    action_type: "move",
    result: "success",
    details: "/out/a.txt",
    timestamp,
    is_undone: false,
  });

  it("keeps neighbours at most the gap apart in one run", () => {
    expect(RUN_GAP_MS).toBe(gapSeconds * 1000);
    const t = Date.parse("2024-05-06T10:20:30Z");
    const stamp = (ms: number) => new Date(ms).toISOString();
    const within = [log(null, stamp(t), 1), log(null, stamp(t - gapSeconds * 1000), 2)];
    const apart = [log(null, stamp(t), 1), log(null, stamp(t - gapSeconds * 1000 - 1), 2)];
    expect(groupRuns(within)).toHaveLength(1);
    expect(groupRuns(apart)).toHaveLength(2);
  });

  it("names a run by its rule part, the separator and the newest timestamp as received", () => {
    const stamp = "2024-05-06T10:20:30.5+00:00";
    expect(RULE).toHaveLength(ruleIdLength);
    expect(runIdOf(log(null, stamp))).toBe(`${manualRulePart}${separator}${stamp}`);
    expect(runIdOf(log(RULE, stamp))).toBe(`${RULE}${separator}${stamp}`);
  });

  it("reads the undo summaries the back end writes", () => {
    const { allUndone, withErrors, errorSeparator } = contract.undoSummary;
    expect(undoOutcome(filled(allUndone, { count: "3" }))).toBe("success");
    const errors = ["Cannot undo delete: /in/a.txt", "Cannot undo delete: /in/b.txt"];
    const partly = filled(withErrors, { count: "1", errors: "2", list: errors.join(errorSeparator) });
    expect(undoOutcome(partly)).toBe("error");
  });
});
