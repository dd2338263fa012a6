import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { appStore, startFolderLoad, type AppState } from "./appStore";
import type { Rule, WatchedFolder } from "../types";
import { deferred, installBridge, removeBridge, type Deferred } from "../test/fakeBridge";

const folderA: WatchedFolder = { id: "id-a", path: "/home/u/Downloads", enabled: true };
const folderB: WatchedFolder = { id: "id-b", path: "/home/u/Desktop", enabled: false };

function rule(id: string, name: string): Rule {
  return {
    id,
    folder_id: folderA.path,
    name,
    enabled: true,
    priority: 0,
    conditions: { operator: "And", conditions: [], nested_groups: [] },
    actions: [{ Move: { destination: "/home/u/Pictures" } }],
    created_at: "2024-12-13T10:15:30Z",
    modified_at: "2024-12-13T10:15:30Z",
  };
}
const ruleOne = rule("7d0e4b52-43c1-4bd9-9d43-2a6f0f1e6c01", "Images");
const ruleTwo = rule("c5a1b7a0-9f6e-4a57-8b39-0d3c1f3e2b02", "Notes");

type Outcome = { ok: unknown } | { fail: string };
type Script = Record<string, Outcome>;

// Answers each command from the script; a command the script does not name is a fault.
function scripted(script: Script) {
  return installBridge((name) => {
    const outcome = script[name];
    if (outcome === undefined) throw `unexpected call of ${name}`;
    if ("fail" in outcome) throw outcome.fail;
    return outcome.ok;
  });
}

const state = () => appStore.getState();
const dataOf = (s: AppState) => ({ folders: s.folders, rules: s.rules, isLoading: s.isLoading });

let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  appStore.setState({ folders: [folderA], rules: [ruleOne], isLoading: false });
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(removeBridge);

interface ActionCase {
  title: string;
  act: (s: AppState) => Promise<unknown>;
  script: Script;
  sent: [string, Record<string, unknown>][];
  logged?: unknown[];
  rejects?: string;
  resolves?: unknown;
  folders?: WatchedFolder[];
  rules?: Rule[];
}

const cases: ActionCase[] = [
  {
    title: "loadFolders takes the answer",
    act: (s) => s.loadFolders(),
    script: { get_watched_folders: { ok: [folderA, folderB] } },
    sent: [["get_watched_folders", {}]],
    folders: [folderA, folderB],
  },
  {
    title: "loadFolders that fails only logs and keeps the list",
    act: (s) => s.loadFolders(),
    script: { get_watched_folders: { fail: "database is locked" } },
    sent: [["get_watched_folders", {}]],
    logged: ["Failed to load folders", "database is locked"],
  },
  {
    title: "loadRules takes the answer",
    act: (s) => s.loadRules(),
    script: { get_rules: { ok: [ruleTwo, ruleOne] } },
    sent: [["get_rules", {}]],
    rules: [ruleTwo, ruleOne],
  },
  {
    title: "loadRules that fails only logs and keeps the list",
    act: (s) => s.loadRules(),
    script: { get_rules: { fail: "missing field `actions` at line 1 column 80" } },
    sent: [["get_rules", {}]],
    logged: ["Failed to load rules", "missing field `actions` at line 1 column 80"],
  },
  {
    title: "saveRule sends the rule as JSON text, then reloads the rules",
    act: (s) => s.saveRule(ruleTwo),
    script: { save_rule: { ok: "Rule saved" }, get_rules: { ok: [ruleOne, ruleTwo] } },
    sent: [
      ["save_rule", { ruleJson: JSON.stringify(ruleTwo) }],
      ["get_rules", {}],
    ],
    rules: [ruleOne, ruleTwo],
  },
  {
    title: "saveRule whose save fails reloads nothing",
    act: (s) => s.saveRule(ruleTwo),
    script: { save_rule: { fail: "database is locked" } },
    sent: [["save_rule", { ruleJson: JSON.stringify(ruleTwo) }]],
    logged: ["Failed to save rule", "database is locked"],
    rejects: "database is locked",
  },
  {
    title: "saveRule whose reload fails passes the reload's error on and keeps the list",
    act: (s) => s.saveRule(ruleTwo),
    script: { save_rule: { ok: "Rule saved" }, get_rules: { fail: "disk I/O error" } },
    sent: [
      ["save_rule", { ruleJson: JSON.stringify(ruleTwo) }],
      ["get_rules", {}],
    ],
    logged: ["Failed to save rule", "disk I/O error"],
    rejects: "disk I/O error",
  },
  {
    title: "deleteRule deletes by id, then reloads the rules",
    act: (s) => s.deleteRule(ruleOne.id),
    script: { delete_rule: { ok: null }, get_rules: { ok: [] } },
    sent: [
      ["delete_rule", { id: ruleOne.id }],
      ["get_rules", {}],
    ],
    rules: [],
  },
  {
    title: "deleteRule whose delete fails",
    act: (s) => s.deleteRule(ruleOne.id),
    script: { delete_rule: { fail: "database is locked" } },
    sent: [["delete_rule", { id: ruleOne.id }]],
    logged: ["Failed to delete rule", "database is locked"],
    rejects: "database is locked",
  },
  {
    title: "deleteRule whose reload fails",
    act: (s) => s.deleteRule(ruleOne.id),
    script: { delete_rule: { ok: null }, get_rules: { fail: "disk I/O error" } },
    sent: [
      ["delete_rule", { id: ruleOne.id }],
      ["get_rules", {}],
    ],
    logged: ["Failed to delete rule", "disk I/O error"],
    rejects: "disk I/O error",
  },
  {
    title: "addFolder adds by path, then reloads the folders",
    act: (s) => s.addFolder(folderB.path),
    script: {
      add_watched_folder: { ok: `Watching ${folderB.path}` },
      get_watched_folders: { ok: [folderA, folderB] },
    },
    sent: [
      ["add_watched_folder", { path: folderB.path }],
      ["get_watched_folders", {}],
    ],
    folders: [folderA, folderB],
  },
  {
    title: "addFolder of a path already listed fails with the back end's text",
    act: (s) => s.addFolder(folderA.path),
    script: {
      add_watched_folder: { fail: "UNIQUE constraint failed: watched_folders.path" },
    },
    sent: [["add_watched_folder", { path: folderA.path }]],
    logged: ["Failed to add folder", "UNIQUE constraint failed: watched_folders.path"],
    rejects: "UNIQUE constraint failed: watched_folders.path",
  },
  {
    title: "addFolder whose reload fails",
    act: (s) => s.addFolder(folderB.path),
    script: {
      add_watched_folder: { ok: `Watching ${folderB.path}` },
      get_watched_folders: { fail: "disk I/O error" },
    },
    sent: [
      ["add_watched_folder", { path: folderB.path }],
      ["get_watched_folders", {}],
    ],
    logged: ["Failed to add folder", "disk I/O error"],
    rejects: "disk I/O error",
  },
  {
    title: "removeFolder removes by path and reloads the folders; the folder's rules stay",
    act: (s) => s.removeFolder(folderA.path),
    script: {
      remove_watched_folder: { ok: `Stopped watching ${folderA.path}` },
      get_watched_folders: { ok: [] },
    },
    sent: [
      ["remove_watched_folder", { path: folderA.path }],
      ["get_watched_folders", {}],
    ],
    folders: [],
    rules: [ruleOne],
  },
  {
    title: "removeFolder whose remove fails",
    act: (s) => s.removeFolder(folderA.path),
    script: { remove_watched_folder: { fail: "database is locked" } },
    sent: [["remove_watched_folder", { path: folderA.path }]],
    logged: ["Failed to remove folder", "database is locked"],
    rejects: "database is locked",
  },
  {
    title: "removeFolder whose reload fails",
    act: (s) => s.removeFolder(folderA.path),
    script: {
      remove_watched_folder: { ok: `Stopped watching ${folderA.path}` },
      get_watched_folders: { fail: "disk I/O error" },
    },
    sent: [
      ["remove_watched_folder", { path: folderA.path }],
      ["get_watched_folders", {}],
    ],
    logged: ["Failed to remove folder", "disk I/O error"],
    rejects: "disk I/O error",
  },
  {
    title: "toggleFolder flips the flag in place, without a reload",
    act: (s) => s.toggleFolder(folderA.path, false),
    script: { set_folder_watching_state: { ok: null } },
    sent: [["set_folder_watching_state", { path: folderA.path, enabled: false }]],
    folders: [{ ...folderA, enabled: false }],
  },
  {
    title: "toggleFolder that fails keeps the flag",
    act: (s) => s.toggleFolder(folderA.path, false),
    script: { set_folder_watching_state: { fail: "No such file or directory (os error 2)" } },
    sent: [["set_folder_watching_state", { path: folderA.path, enabled: false }]],
    logged: ["Failed to toggle folder", "No such file or directory (os error 2)"],
    rejects: "No such file or directory (os error 2)",
  },
  {
    title: "toggleFolder of a path no longer listed leaves the records as they are",
    act: (s) => s.toggleFolder("/gone", true),
    script: { set_folder_watching_state: { ok: null } },
    sent: [["set_folder_watching_state", { path: "/gone", enabled: true }]],
    folders: [folderA],
  },
  {
    title: "runRulesOnFolder returns the answer text and changes nothing",
    act: (s) => s.runRulesOnFolder("/home/u/Empty"),
    script: { run_rules_on_folder: { ok: "Processed 0 files in /home/u/Empty" } },
    sent: [["run_rules_on_folder", { folderPath: "/home/u/Empty" }]],
    resolves: "Processed 0 files in /home/u/Empty",
  },
  {
    title: "runRulesOnFolder that fails logs the error alone",
    act: (s) => s.runRulesOnFolder("/home/u/Gone"),
    script: { run_rules_on_folder: { fail: "Folder does not exist" } },
    sent: [["run_rules_on_folder", { folderPath: "/home/u/Gone" }]],
    logged: ["Folder does not exist"],
    rejects: "Folder does not exist",
  },
  // The one-view calls carry the answer or the error through and leave the reporting to the
  // view: none logs, and none changes the lists.
  {
    title: "testRule sends the rule as JSON text and returns the names",
    act: (s) => s.testRule(ruleTwo),
    script: { test_rule: { ok: ["a.png", "b.png"] } },
    sent: [["test_rule", { ruleJson: JSON.stringify(ruleTwo) }]],
    resolves: ["a.png", "b.png"],
  },
  {
    title: "testRule that fails passes the error on unlogged",
    act: (s) => s.testRule(ruleTwo),
    script: { test_rule: { fail: "Folder does not exist" } },
    sent: [["test_rule", { ruleJson: JSON.stringify(ruleTwo) }]],
    rejects: "Folder does not exist",
  },
  {
    title: "loadActivityLog returns the entries",
    act: (s) => s.loadActivityLog(),
    script: { get_activity_log: { ok: [] } },
    sent: [["get_activity_log", {}]],
    resolves: [],
  },
  {
    title: "undoRun undoes by run id and returns the summary",
    act: (s) => s.undoRun("2024-12-13T10:15:30.000Z-manual"),
    script: { undo_run: { ok: "Undone 2 operations" } },
    sent: [["undo_run", { runId: "2024-12-13T10:15:30.000Z-manual" }]],
    resolves: "Undone 2 operations",
  },
  {
    title: "clearActivityLog ends with nothing",
    act: (s) => s.clearActivityLog(),
    script: { clear_activity_logs: { ok: null } },
    sent: [["clear_activity_logs", {}]],
  },
  {
    title: "clearActivityLog that fails passes the error on unlogged",
    act: (s) => s.clearActivityLog(),
    script: { clear_activity_logs: { fail: "database is locked" } },
    sent: [["clear_activity_logs", {}]],
    rejects: "database is locked",
  },
];

describe("appStore actions", () => {
  it.each(cases)("$title", async (c) => {
    const bridge = scripted(c.script);
    const outcome = c.act(state());
    if (c.rejects !== undefined) await expect(outcome).rejects.toBe(c.rejects);
    else await expect(outcome).resolves.toEqual(c.resolves);

    expect(bridge.calls.map((call) => [call.name, call.args])).toEqual(c.sent);
    if (c.logged) expect(consoleError.mock.calls).toEqual([c.logged]);
    else expect(consoleError).not.toHaveBeenCalled();
    expect(dataOf(state())).toEqual({
      folders: c.folders ?? [folderA],
      rules: c.rules ?? [ruleOne],
      isLoading: false,
    });
  });

  it("saveRule's text is the rule itself, keys in the order the editor built them", async () => {
    const bridge = scripted({ save_rule: { ok: "Rule saved" }, get_rules: { ok: [] } });
    await state().saveRule(ruleTwo);
    const sent = bridge.calls[0].args.ruleJson as string;
    expect(JSON.parse(sent)).toEqual(ruleTwo);
    expect(Object.keys(JSON.parse(sent))).toEqual(Object.keys(ruleTwo));
  });

  it("keeps isLoading true while loadFolders runs, also when it then fails", async () => {
    const answer = deferred<WatchedFolder[]>();
    installBridge(() => answer.promise);
    const loading = state().loadFolders();
    expect(state().isLoading).toBe(true);
    answer.reject("database is locked");
    await loading;
    expect(state().isLoading).toBe(false);
  });

  it("a load started before the first render is taken up by the next loadFolders alone", async () => {
    const answer = deferred<WatchedFolder[]>();
    const bridge = installBridge(() => answer.promise);
    startFolderLoad();
    startFolderLoad();
    const takenUp = state().loadFolders();
    expect(bridge.names()).toEqual(["get_watched_folders"]);
    expect(state().isLoading).toBe(true);
    answer.resolve([folderB]);
    await takenUp;
    expect(dataOf(state())).toEqual({ folders: [folderB], rules: [ruleOne], isLoading: false });

    await state().loadFolders();
    expect(bridge.names()).toEqual(["get_watched_folders", "get_watched_folders"]);
  });

  it("tells the listeners after a toggle even when no record changed", async () => {
    scripted({ set_folder_watching_state: { ok: null } });
    const listener = vi.fn();
    const unsubscribe = appStore.subscribe(listener);
    await state().toggleFolder("/gone", false);
    unsubscribe();
    expect(listener).toHaveBeenCalled();
  });

  it("applies a toggle to the folder list current when its answer arrives", async () => {
    const toggled = deferred<null>();
    installBridge((name) => (name === "set_folder_watching_state" ? toggled.promise : [folderB, folderA]));
    const toggling = state().toggleFolder(folderA.path, false);
    await state().loadFolders();
    toggled.resolve(null);
    await toggling;
    expect(state().folders).toEqual([folderB, { ...folderA, enabled: false }]);
  });
});

describe("answers that arrive out of order", () => {
  // Each fetch of a list gets its own answer, settled by the test in the order it chooses.
  function heldFetches() {
    const held: Deferred<unknown>[] = [];
    installBridge((name) => {
      if (name.startsWith("get_")) {
        const answer = deferred<unknown>();
        held.push(answer);
        return answer.promise;
      }
      return name === "add_watched_folder" ? "Watching /x" : "Rule saved";
    });
    return { held };
  }

  const races = [
    {
      title: "two loadFolders",
      older: (s: AppState) => s.loadFolders(),
      newer: (s: AppState) => s.loadFolders(),
      list: "folders" as const,
      oldAnswer: [folderA],
      newAnswer: [folderA, folderB],
    },
    {
      title: "two loadRules",
      older: (s: AppState) => s.loadRules(),
      newer: (s: AppState) => s.loadRules(),
      list: "rules" as const,
      oldAnswer: [ruleOne],
      newAnswer: [ruleOne, ruleTwo],
    },
    {
      title: "loadFolders overtaken by the reload of addFolder",
      older: (s: AppState) => s.loadFolders(),
      newer: (s: AppState) => s.addFolder(folderB.path),
      list: "folders" as const,
      oldAnswer: [folderA],
      newAnswer: [folderA, folderB],
    },
    {
      title: "loadRules overtaken by the reload of saveRule",
      older: (s: AppState) => s.loadRules(),
      newer: (s: AppState) => s.saveRule(ruleTwo),
      list: "rules" as const,
      oldAnswer: [ruleOne],
      newAnswer: [ruleOne, ruleTwo],
    },
  ];

  it.each(races)("$title: the older answer arriving last is dropped", async (race) => {
    const { held } = heldFetches();
    appStore.setState({ folders: [], rules: [] });
    const older = race.older(state());
    const newer = race.newer(state());
    await vi.waitFor(() => expect(held).toHaveLength(2));

    held[1].resolve(race.newAnswer);
    await newer;
    held[0].resolve(race.oldAnswer);
    await older;
    expect(state()[race.list]).toEqual(race.newAnswer);
  });

  it.each(races)("$title: answers in call order both apply, the newer last", async (race) => {
    const { held } = heldFetches();
    appStore.setState({ folders: [], rules: [] });
    const older = race.older(state());
    const newer = race.newer(state());
    await vi.waitFor(() => expect(held).toHaveLength(2));

    held[0].resolve(race.oldAnswer);
    await older;
    expect(state()[race.list]).toEqual(race.oldAnswer);
    held[1].resolve(race.newAnswer);
    await newer;
    expect(state()[race.list]).toEqual(race.newAnswer);
  });

  it("a newer load that fails does not hold back the older answer", async () => {
    const { held } = heldFetches();
    appStore.setState({ folders: [] });
    const older = state().loadFolders();
    const newer = state().loadFolders();
    held[1].reject("database is locked");
    await newer;
    held[0].resolve([folderB]);
    await older;
    expect(state().folders).toEqual([folderB]);
  });
});
