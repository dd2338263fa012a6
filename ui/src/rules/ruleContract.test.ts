// The rules the editors send, written out as files that the back end's own tests read: each file
// must be read by the back end's rule reader and written back by its writer as the same text.
// The files are committed; this test fails when building the rules again gives other bytes.
// After a deliberate change to what the editors send, write them anew with
//   npx vitest run -u src/rules/ruleContract.test.ts
// and run the back end's tests on the new files.

import { describe, expect, it } from "vitest";
import type { Rule } from "../types";
import { buildRuleJson, type ActionRow, type ConditionRow } from "./ruleRows";

const FIXTURE_DIR = "../../../tests/contract/rule_fixtures";

const ID = "3f2a9c1e-7b4d-4e8f-a1b2-c3d4e5f60718";

function at(time: string): () => Date {
  let t = Date.parse(time);
  return () => new Date(t++);
}

let rowId = 0;
function cond(type: ConditionRow["type"], op: ConditionRow["op"], value: string): ConditionRow {
  return { id: `c${rowId++}`, type, op, value };
}
function act(type: ActionRow["type"], dest: string, dateFormat?: string): ActionRow {
  const row: ActionRow = { id: `a${rowId++}`, type, dest };
  if (dateFormat !== undefined) row.dateFormat = dateFormat;
  return row;
}

// A rule as the back end lists it, for the editor to open and save again.
const stored: Rule = {
  id: "0b7e2b1c-3d4f-4a5b-8c6d-7e8f9a0b1c2d",
  folder_id: "/home/me/Inbox",
  name: "Stored",
  enabled: false,
  priority: -2147483648,
  conditions: { operator: "Or", conditions: [], nested_groups: [] },
  actions: ["Delete"],
  created_at: "2023-01-02T03:04:05.123456789Z",
  modified_at: "2023-01-02T03:04:05Z",
};

const fixtures: Record<string, Rule | null> = {
  "new-every-row": buildRuleJson(
    "/home/me/Downloads",
    "Sort downloads",
    [
      cond("extension", "is", "pdf"),
      cond("extension", "is_not", "tmp"),
      cond("extension", "contains", "x"),
      cond("name", "contains", "invoice"),
    ],
    [
      act("move", "/home/me/Documents/PDF"),
      act("copy", "/mnt/backup"),
      act("groupby", "extension"),
      act("groupby", "alphabetical"),
      act("groupby", "date", "%Y/%B/%d"),
      act("groupby", "date", ""),
      act("groupby", ""),
      act("groupby", "/a/path/left/over"),
    ],
    null,
    { newRuleId: ID, now: at("2024-05-20T08:30:00.125Z") },
  ),
  // The page's clock gives ".000" on a whole second; the back end writes no fraction then.
  "new-whole-second": buildRuleJson(
    "/srv/in",
    "Whole second",
    [cond("name", "contains", "a")],
    [act("move", "/srv/out")],
    null,
    { newRuleId: ID, now: at("2024-12-31T23:59:59.000Z") },
  ),
  "edited-kept-fields": buildRuleJson(
    "/home/me/Inbox",
    "Stored, renamed",
    [cond("extension", "is_not", "part")],
    [act("groupby", "date", "%Y")],
    stored,
    { now: at("2024-06-01T00:00:00.500Z") },
  ),
  "edited-empty-lists": buildRuleJson(
    "/home/me/Inbox",
    "Nothing left",
    [],
    [],
    { ...stored, enabled: true, priority: 2147483647 },
    { now: at("2024-06-01T00:00:00.999Z") },
  ),
  "texts-as-typed": buildRuleJson(
    "/home/me/Bücher & Notizen/Ünïcode ☃",
    ' say "hi" \\ \t\u0001\u001f\u007f тест 日本語 😀 \u2028/ ',
    [cond("extension", "is", " .TAR.GZ "), cond("name", "contains", "a\\b/c\"d")],
    [act("move", "/home/me/with space/ä"), act("groupby", "date", "%Y-%m-%d \"%H\"")],
    null,
    { newRuleId: ID, now: at("0001-01-01T00:00:00.001Z") },
  ),
  "create-page": buildRuleJson(
    "/home/me/Pictures",
    "Photos by month",
    [cond("extension", "is", "jpg")],
    [act("groupby", "date_created_ym")],
    null,
    { newRuleId: ID, now: at("2025-02-28T12:00:00.042Z") },
  ),
};

describe("rule texts the back end reads", () => {
  it.each(Object.entries(fixtures))("%s", async (name, rule) => {
    expect(rule).not.toBeNull();
    await expect(JSON.stringify(rule)).toMatchFileSnapshot(`${FIXTURE_DIR}/${name}.json`);
  });

  it("leaves no file in the folder that is not made here", () => {
    const files = Object.keys(import.meta.glob("../../../tests/contract/rule_fixtures/*"));
    const names = files.map((f) => f.slice(f.lastIndexOf("/") + 1)).sort();
    expect(names).toEqual(Object.keys(fixtures).map((n) => `${n}.json`).sort());
  });
});
