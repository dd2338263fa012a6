import { describe, expect, it, vi } from "vitest";
import type { Action, Condition, Rule } from "../types";
import {
  buildRuleJson,
  newUuid,
  RELATIVE_DESTINATION,
  rowsFromRule,
  validateRule,
  type ActionRow,
  type ConditionRow,
} from "./ruleRows";

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function storedRule(conditions: Condition[], actions: Action[], extra: Partial<Rule> = {}): Rule {
  return {
    id: "0b7e2b1c-3d4f-4a5b-8c6d-7e8f9a0b1c2d",
    folder_id: "/home/me/Inbox",
    name: "Stored",
    enabled: true,
    priority: 0,
    conditions: { operator: "And", conditions, nested_groups: [] },
    actions,
    created_at: "2024-05-01T10:00:00Z",
    modified_at: "2024-05-02T11:00:00Z",
    ...extra,
  };
}

function withoutIds<T extends { id: string }>(rows: T[]): Omit<T, "id">[] {
  return rows.map((row) => {
    const rest: Partial<T> = { ...row };
    delete rest.id;
    return rest as Omit<T, "id">;
  });
}

describe("rowsFromRule", () => {
  it.each<[string, Condition, Omit<ConditionRow, "id">]>([
    ["ext Is", { FileExtension: { operator: "Is", value: "pdf" } }, { type: "extension", op: "is", value: "pdf" }],
    ["ext IsNot", { FileExtension: { operator: "IsNot", value: "tmp" } }, { type: "extension", op: "is_not", value: "tmp" }],
    ["ext Contains", { FileExtension: { operator: "Contains", value: "do" } }, { type: "extension", op: "is", value: "do" }],
    ["ext StartsWith", { FileExtension: { operator: "StartsWith", value: "j" } }, { type: "extension", op: "is", value: "j" }],
    ["ext EndsWith", { FileExtension: { operator: "EndsWith", value: "g" } }, { type: "extension", op: "is", value: "g" }],
    ["name Is", { FileName: { operator: "Is", pattern: "a.txt" } }, { type: "name", op: "contains", value: "a.txt" }],
    ["name IsNot", { FileName: { operator: "IsNot", pattern: "b" } }, { type: "name", op: "contains", value: "b" }],
    ["name Contains", { FileName: { operator: "Contains", pattern: "invoice" } }, { type: "name", op: "contains", value: "invoice" }],
    ["name StartsWith", { FileName: { operator: "StartsWith", pattern: "IMG_" } }, { type: "name", op: "contains", value: "IMG_" }],
    ["name EndsWith", { FileName: { operator: "EndsWith", pattern: ".bak" } }, { type: "name", op: "contains", value: ".bak" }],
    ["size", { FileSize: { operator: "GreaterThan", bytes: 10 } }, { type: "extension", op: "is", value: "" }],
    ["size between", { FileSize: { operator: { Between: { min: 1, max: 2 } }, bytes: 0 } }, { type: "extension", op: "is", value: "" }],
    ["date", { DateModified: { operator: "Before", reference: { Relative: { days: 3 } } } }, { type: "extension", op: "is", value: "" }],
  ])("condition %s", (_label, condition, row) => {
    const { conditionRows } = rowsFromRule(storedRule([condition], []));
    expect(withoutIds(conditionRows)).toEqual([row]);
  });

  it.each<[string, Action, Omit<ActionRow, "id">]>([
    ["move", { Move: { destination: "/home/me/Archive" } }, { type: "move", dest: "/home/me/Archive" }],
    ["copy", { Copy: { destination: "/mnt/backup" } }, { type: "copy", dest: "/mnt/backup" }],
    ["group by extension", { GroupBy: { strategy: "Extension" } }, { type: "groupby", dest: "extension" }],
    ["group by letter", { GroupBy: { strategy: "Alphabetical" } }, { type: "groupby", dest: "alphabetical" }],
    ["group by date", { GroupBy: { strategy: { Date: { format: "%Y/%B" } } } }, { type: "groupby", dest: "date", dateFormat: "%Y/%B" }],
    ["group by unknown", { GroupBy: { strategy: "Size" as never } }, { type: "groupby", dest: "extension" }],
    ["rename", { Rename: { pattern: "{name}" } }, { type: "move", dest: "" }],
    ["bare Delete", "Delete", { type: "move", dest: "" }],
  ])("action %s", (_label, action, row) => {
    const { actionRows } = rowsFromRule(storedRule([], [action]));
    expect(withoutIds(actionRows)).toEqual([row]);
  });

  it("keeps the order of the stored lists and gives every row its own id", () => {
    const { conditionRows, actionRows } = rowsFromRule(
      storedRule(
        [
          { FileName: { operator: "Contains", pattern: "x" } },
          { FileExtension: { operator: "Is", value: "pdf" } },
        ],
        [{ Copy: { destination: "/a" } }, { Move: { destination: "/b" } }],
      ),
    );
    expect(conditionRows.map((r) => r.value)).toEqual(["x", "pdf"]);
    expect(actionRows.map((r) => r.dest)).toEqual(["/a", "/b"]);
    const ids = [...conditionRows, ...actionRows].map((r) => r.id);
    ids.forEach((id) => expect(id).toMatch(UUID_V4));
    expect(new Set(ids).size).toBe(ids.length);
  });

  it.each<[string, Rule | null]>([
    ["no rule", null],
    ["a rule without conditions or actions", { ...storedRule([], []), conditions: undefined, actions: undefined } as unknown as Rule],
    ["a group without a conditions list", { ...storedRule([], []), conditions: { operator: "And" } } as unknown as Rule],
  ])("opens %s with one new row of each kind", (_label, rule) => {
    const { conditionRows, actionRows } = rowsFromRule(rule);
    if (rule?.actions) {
      expect(actionRows).toEqual([]);
    } else {
      expect(withoutIds(actionRows)).toEqual([{ type: "move", dest: "" }]);
    }
    expect(withoutIds(conditionRows)).toEqual([{ type: "extension", op: "is", value: "" }]);
  });

  it("opens empty stored lists as no rows, and reads only the top level of an Or group", () => {
    expect(rowsFromRule(storedRule([], []))).toEqual({ conditionRows: [], actionRows: [] });
    const rule = storedRule([{ FileExtension: { operator: "Is", value: "a" } }], []);
    rule.conditions = {
      operator: "Or",
      conditions: rule.conditions.conditions,
      nested_groups: [{ operator: "Not", conditions: [{ FileExtension: { operator: "Is", value: "b" } }], nested_groups: [] }],
    };
    expect(withoutIds(rowsFromRule(rule).conditionRows)).toEqual([{ type: "extension", op: "is", value: "a" }]);
  });
});

const NEW_ID = "11111111-2222-4333-8444-555555555555";

// A clock that moves on by one millisecond each time it is read.
function ticking(start: string): () => Date {
  let t = Date.parse(start);
  return () => new Date(t++);
}

function cRow(type: ConditionRow["type"], op: ConditionRow["op"], value: string): ConditionRow {
  return { id: newUuid(), type, op, value };
}

function aRow(type: ActionRow["type"], dest: string, dateFormat?: string): ActionRow {
  return dateFormat === undefined ? { id: newUuid(), type, dest } : { id: newUuid(), type, dest, dateFormat };
}

describe("buildRuleJson", () => {
  it("writes a new rule with the keys in the back end's order", () => {
    const rule = buildRuleJson(
      "/home/me/Downloads",
      " Tidy \"PDFs\" ",
      [cRow("extension", "is", "pdf"), cRow("name", "contains", "invoice")],
      [aRow("move", "/home/me/Docs"), aRow("groupby", "date", "%Y/%m/%d")],
      null,
      { newRuleId: NEW_ID, now: ticking("2024-05-20T08:30:00.125Z") },
    );
    expect(JSON.stringify(rule)).toBe(
      '{"id":"11111111-2222-4333-8444-555555555555","folder_id":"/home/me/Downloads",' +
        '"name":" Tidy \\"PDFs\\" ","enabled":true,"priority":0,' +
        '"conditions":{"operator":"And","conditions":[' +
        '{"FileExtension":{"operator":"Is","value":"pdf"}},' +
        '{"FileName":{"operator":"Contains","pattern":"invoice"}}],"nested_groups":[]},' +
        '"actions":[{"Move":{"destination":"/home/me/Docs"}},' +
        '{"GroupBy":{"strategy":{"Date":{"format":"%Y/%m/%d"}}}}],' +
        '"created_at":"2024-05-20T08:30:00.125Z","modified_at":"2024-05-20T08:30:00.126Z"}',
    );
  });

  it("keeps an edited rule's id, flag, priority and creation time and renews its modification time", () => {
    const edited = storedRule(
      [{ FileSize: { operator: "Equals", bytes: 1 } }],
      ["Delete"],
      { enabled: false, priority: -3, created_at: "2023-01-02T03:04:05.123456789Z" },
    );
    const rule = buildRuleJson(
      "/srv/in",
      "Edited",
      [cRow("extension", "is_not", "tmp")],
      [aRow("copy", "/srv/out")],
      edited,
      { newRuleId: NEW_ID, now: ticking("2024-06-01T00:00:00.500Z") },
    );
    expect(JSON.stringify(rule)).toBe(
      '{"id":"0b7e2b1c-3d4f-4a5b-8c6d-7e8f9a0b1c2d","folder_id":"/srv/in","name":"Edited",' +
        '"enabled":false,"priority":-3,' +
        '"conditions":{"operator":"And","conditions":[{"FileExtension":{"operator":"IsNot","value":"tmp"}}],"nested_groups":[]},' +
        '"actions":[{"Copy":{"destination":"/srv/out"}}],' +
        '"created_at":"2023-01-02T03:04:05.123456789Z","modified_at":"2024-06-01T00:00:00.500Z"}',
    );
  });

  it("fills what an edited rule lacks as for a new rule, but keeps its own id", () => {
    const partial = { id: "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", name: "x" } as unknown as Rule;
    const rule = buildRuleJson("/f", "x", [], [], partial, {
      newRuleId: NEW_ID,
      now: ticking("2024-01-01T00:00:00.001Z"),
    });
    expect(rule).toMatchObject({
      id: "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee",
      enabled: true,
      priority: 0,
      conditions: { operator: "And", conditions: [], nested_groups: [] },
      actions: [],
      created_at: "2024-01-01T00:00:00.001Z",
      modified_at: "2024-01-01T00:00:00.002Z",
    });
  });

  it("gives nothing without a folder", () => {
    expect(buildRuleJson("", "x", [cRow("extension", "is", "a")], [aRow("move", "/b")], null)).toBeNull();
  });

  it("makes a fresh version-4 id at each build when none is given, and the time in 24 characters", () => {
    const a = buildRuleJson("/f", "x", [], [], null)!;
    const b = buildRuleJson("/f", "x", [], [], null)!;
    expect(a.id).toMatch(UUID_V4);
    expect(b.id).toMatch(UUID_V4);
    expect(a.id).not.toBe(b.id);
    expect(a.created_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it.each<[string, ConditionRow, Condition]>([
    ["extension is", cRow("extension", "is", "PDF"), { FileExtension: { operator: "Is", value: "PDF" } }],
    ["extension is_not", cRow("extension", "is_not", ".tmp"), { FileExtension: { operator: "IsNot", value: ".tmp" } }],
    ["extension contains", cRow("extension", "contains", "x"), { FileExtension: { operator: "Is", value: "x" } }],
    ["name is", cRow("name", "is", " a "), { FileName: { operator: "Contains", pattern: " a " } }],
    ["name is_not", cRow("name", "is_not", "b"), { FileName: { operator: "Contains", pattern: "b" } }],
  ])("condition row %s", (_label, row, entry) => {
    expect(buildRuleJson("/f", "x", [row], [], null)!.conditions.conditions).toEqual([entry]);
  });

  it.each<[string, ActionRow, Action]>([
    ["move", aRow("move", " /a b/ "), { Move: { destination: " /a b/ " } }],
    ["copy", aRow("copy", "/c"), { Copy: { destination: "/c" } }],
    ["move holding a strategy key", aRow("move", "alphabetical"), { Move: { destination: "alphabetical" } }],
    ["group by extension", aRow("groupby", "extension"), { GroupBy: { strategy: "Extension" } }],
    ["group by letter", aRow("groupby", "alphabetical"), { GroupBy: { strategy: "Alphabetical" } }],
    ["group by date", aRow("groupby", "date", "%d.%m.%Y"), { GroupBy: { strategy: { Date: { format: "%d.%m.%Y" } } } }],
    ["group by date, pattern absent", aRow("groupby", "date"), { GroupBy: { strategy: { Date: { format: "%Y/%m" } } } }],
    ["group by date, pattern cleared", aRow("groupby", "date", ""), { GroupBy: { strategy: { Date: { format: "%Y/%m" } } } }],
    ["group by year and month", aRow("groupby", "date_created_ym", "%Y"), { GroupBy: { strategy: { Date: { format: "%Y/%m" } } } }],
    ["group by, none chosen", aRow("groupby", ""), { GroupBy: { strategy: "Extension" } }],
    ["group by holding a path", aRow("groupby", "/home/me/Docs"), { GroupBy: { strategy: "Extension" } }],
  ])("action row %s", (_label, row, entry) => {
    expect(buildRuleJson("/f", "x", [], [row], null)!.actions).toEqual([entry]);
  });

  it("gives back the rows it was built from", () => {
    const conditionRows = [cRow("extension", "is_not", "tmp"), cRow("name", "contains", "scan")];
    const actionRows = [aRow("copy", "/x"), aRow("groupby", "alphabetical"), aRow("groupby", "date", "%Y")];
    const rule = buildRuleJson("/f", "x", conditionRows, actionRows, null)!;
    const rows = rowsFromRule(rule);
    expect(withoutIds(rows.conditionRows)).toEqual(withoutIds(conditionRows));
    expect(withoutIds(rows.actionRows)).toEqual(withoutIds(actionRows));
  });
});

describe("validateRule", () => {
  const ok = { c: [cRow("extension", "is", "pdf")], a: [aRow("move", "/d")] };
  it.each<[string, string, ConditionRow[], ActionRow[], string | null]>([
    ["a complete rule", "R", ok.c, ok.a, null],
    ["no lists at all", "R", [], [], null],
    ["a name of blanks before everything else", "  \t", [cRow("extension", "is", "")], [aRow("move", "")], "Please enter a rule name"],
    ["a blank condition before the actions", "R", [ok.c[0], cRow("name", "contains", " ")], [aRow("move", "")], "Please enter a value for all conditions"],
    ["a move without destination", "R", ok.c, [aRow("move", "  ")], "Please specify a destination for all actions"],
    ["a copy without destination", "R", ok.c, [aRow("copy", "")], "Please specify a destination for all actions"],
    ["a date grouping without pattern", "R", ok.c, [aRow("groupby", "date")], "Please specify a date format"],
    ["a date grouping with a blank pattern", "R", ok.c, [aRow("groupby", "date", " ")], "Please specify a date format"],
    ["the first bad action row wins", "R", ok.c, [aRow("groupby", "date", ""), aRow("move", "")], "Please specify a date format"],
    ["the first bad action row wins, other way", "R", ok.c, [aRow("copy", ""), aRow("groupby", "date", "")], "Please specify a destination for all actions"],
    ...[
      ["a bare folder name", "Sorted"],
      ["a relative path", "out/sorted"],
      [".", "."],
      ["..", ".."],
      ["a home shorthand", "~/Sorted"],
      ["a path after a blank", " /home/me/Sorted"],
      ["a drive letter", "C:\\Sorted"],
    ].flatMap(([what, dest]): [string, string, ConditionRow[], ActionRow[], string | null][] => [
      [`a move to ${what}`, "R", ok.c, [aRow("move", dest)], RELATIVE_DESTINATION],
      [`a copy to ${what}`, "R", ok.c, [aRow("copy", dest)], RELATIVE_DESTINATION],
    ]),
    ["a move to the root", "R", ok.c, [aRow("move", "/")], null],
    ["a copy to a path with blanks and dots inside", "R", ok.c, [aRow("copy", "/mnt/my backup/../x ")], null],
    ["a relative destination after a date grouping without pattern", "R", ok.c, [aRow("groupby", "date"), aRow("copy", "x")], "Please specify a date format"],
    ["a relative destination before a date grouping without pattern", "R", ok.c, [aRow("copy", "x"), aRow("groupby", "date")], RELATIVE_DESTINATION],
    ["a strategy key under a grouping is no destination", "R", ok.c, [aRow("groupby", "alphabetical")], null],
    ["a grouping with no strategy", "R", ok.c, [aRow("groupby", "")], null],
    ["a pattern left behind by another strategy", "R", ok.c, [aRow("groupby", "extension", "")], null],
  ])("%s", (_label, name, conditions, actions, message) => {
    const alert = vi.fn();
    expect(validateRule(name, conditions, actions, alert)).toBe(message === null);
    expect(alert.mock.calls).toEqual(message === null ? [] : [[message]]);
  });
});

describe("newUuid", () => {
  function bytesSource(bytes: number[]) {
    return {
      getRandomValues: (array: Uint8Array<ArrayBuffer>) => {
        array.set(bytes);
        return array;
      },
    };
  }

  it.each([
    [[0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff], "00112233-4455-4677-8899-aabbccddeeff"],
    [Array(16).fill(0xff), "ffffffff-ffff-4fff-bfff-ffffffffffff"],
    [Array(16).fill(0x00), "00000000-0000-4000-8000-000000000000"],
  ])("builds a version-4 id from the random bytes %#", (bytes, text) => {
    expect(newUuid(bytesSource(bytes))).toBe(text);
  });

  it("prefers the browser's own UUID function", () => {
    expect(newUuid({ randomUUID: () => "from-browser", ...bytesSource(Array(16).fill(0)) })).toBe("from-browser");
  });

  it("fails without any random source", () => {
    expect(() => newUuid({})).toThrow();
  });

  it("makes version-4 ids with the page's crypto", () => {
    expect(newUuid()).toMatch(UUID_V4);
  });
});
