import { describe, expect, it } from "vitest";
import type { Action, Condition, ConditionGroup } from "../types";
import { pathBaseName } from "./pathBaseName";
import { ruleActionSummary, ruleConditionSummary } from "./summaries";

describe("pathBaseName", () => {
  it.each<[string | null | undefined, string]>([
    ["/home/me/Downloads", "Downloads"],
    ["C:\\Users\\me\\Downloads", "Downloads"],
    ["/home/me\\mixed/Name", "Name"],
    ["D:\\", "D:\\"],
    ["/", "/"],
    ["/home/me/", "/home/me/"],
    ["plain", "plain"],
    ["", "Unknown"],
    [null, "Unknown"],
    [undefined, "Unknown"],
  ])("%j gives %j", (path, name) => {
    expect(pathBaseName(path)).toBe(name);
  });
});

function group(conditions: Condition[], operator: ConditionGroup["operator"] = "And"): ConditionGroup {
  return { operator, conditions, nested_groups: [] };
}

describe("ruleConditionSummary", () => {
  it.each<[string, ConditionGroup | null | undefined, string]>([
    ["no group", undefined, "All Files"],
    ["null group", null, "All Files"],
    ["a group without a list", { operator: "And" } as ConditionGroup, "All Files"],
    ["an empty group", group([]), "All Files"],
    [
      "extension and name",
      group([
        { FileExtension: { operator: "Is", value: "pdf" } },
        { FileName: { operator: "StartsWith", pattern: "invoice" } },
      ]),
      'Ext Is ".pdf" AND Name contains "invoice"',
    ],
    ["each extension operator as stored", group([
      { FileExtension: { operator: "IsNot", value: "a" } },
      { FileExtension: { operator: "Contains", value: "b" } },
      { FileExtension: { operator: "StartsWith", value: "c" } },
      { FileExtension: { operator: "EndsWith", value: "d" } },
    ]), 'Ext IsNot ".a" AND Ext Contains ".b" AND Ext StartsWith ".c" AND Ext EndsWith ".d"'],
    ["a value with its own dot", group([{ FileExtension: { operator: "Is", value: ".txt" } }]), 'Ext Is "..txt"'],
    ["size and date", group([
      { FileSize: { operator: "LessThan", bytes: 5 } },
      { DateModified: { operator: "Within", reference: { Absolute: "2024-01-01T00:00:00Z" } } },
    ]), "Unknown Condition AND Unknown Condition"],
    ["an Or group with nested groups", {
      operator: "Or",
      conditions: [{ FileName: { operator: "Is", pattern: "a" } }, { FileName: { operator: "Is", pattern: "b" } }],
      nested_groups: [group([{ FileName: { operator: "Is", pattern: "hidden" } }])],
    }, 'Name contains "a" AND Name contains "b"'],
  ])("%s", (_label, g, text) => {
    expect(ruleConditionSummary(g)).toBe(text);
  });
});

describe("ruleActionSummary", () => {
  it.each<[string, Action[] | null | undefined, string]>([
    ["no list", undefined, "Do Nothing"],
    ["an empty list", [], "Do Nothing"],
    ["move", [{ Move: { destination: "C:\\Users\\me\\Archive" } }], "Move -> ...Archive"],
    ["copy without destination", [{ Copy: { destination: "" } }], "Copy -> ...Unknown"],
    ["copy to a root", [{ Copy: { destination: "/" } }], "Copy -> .../"],
    ["group by extension", [{ GroupBy: { strategy: "Extension" } }], 'Group By "Extension"'],
    ["group by letter", [{ GroupBy: { strategy: "Alphabetical" } }], 'Group By "Alphabetical"'],
    ["group by date", [{ GroupBy: { strategy: { Date: { format: "%Y/%m" } } } }], 'Group By "Date (%Y/%m)"'],
    ["a date pattern escaped as JSON", [{ GroupBy: { strategy: { Date: { format: 'a"b\\c\n' } } } }], 'Group By "Date (a\\"b\\\\c\\n)"'],
    ["an unknown strategy as JSON", [{ GroupBy: { strategy: { Size: 3 } as never } }], 'Group By {"Size":3}'],
    ["rename", [{ Rename: { pattern: "{date}_{name}" } }], 'Rename "{date}_{name}"'],
    ["delete", ["Delete"], "Delete"],
    ["unknown", [{ Shred: {} } as never, "Burn" as never], "Unknown Action, Unknown Action"],
    [
      "move then group by date",
      [{ Move: { destination: "/home/me/Photos" } }, { GroupBy: { strategy: { Date: { format: "%Y" } } } }],
      'Move -> ...Photos, Group By "Date (%Y)"',
    ],
  ])("%s", (_label, actions, text) => {
    expect(ruleActionSummary(actions)).toBe(text);
  });
});
