import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { appStore } from "../../store/appStore";
import type { Rule } from "../../types";
import { removeBridge } from "../../test/fakeBridge";
import { TestBackEnd, allowSelectsInJsdom } from "../../test/testBackEnd";
import { RELATIVE_DESTINATION } from "../../rules/ruleRows";
import { RuleEditorPanel } from "./RuleEditorPanel";

const FOLDER = "/home/me/Downloads";

function rule(id: string, name: string, extra: Partial<Rule> = {}): Rule {
  return {
    id,
    folder_id: FOLDER,
    name,
    enabled: true,
    priority: 0,
    conditions: {
      operator: "And",
      conditions: [{ FileExtension: { operator: "IsNot", value: "part" } }],
      nested_groups: [],
    },
    actions: [{ Copy: { destination: "/mnt/backup" } }],
    created_at: "2024-01-01T00:00:00Z",
    modified_at: "2024-01-01T00:00:00Z",
    ...extra,
  };
}

// Whole views under jsdom are slow on a busy machine; a test waits for its conditions, never
// for a time, so a generous limit only keeps a stuck test from hanging the run.
vi.setConfig({ testTimeout: 60_000 });

let backEnd: TestBackEnd;

beforeEach(() => {
  allowSelectsInJsdom();
  backEnd = new TestBackEnd().install();
  appStore.setState({ folders: [], rules: [] });
  localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  removeBridge();
});

function renderPanel(initialData: Rule | null = null) {
  const onClose = vi.fn();
  const onSaved = vi.fn();
  const view = render(
    <RuleEditorPanel folderPath={FOLDER} initialData={initialData} onClose={onClose} onSaved={onSaved} />,
  );
  const rerender = (next: Rule | null) =>
    view.rerender(
      <RuleEditorPanel folderPath={FOLDER} initialData={next} onClose={onClose} onSaved={onSaved} />,
    );
  return { onClose, onSaved, rerender };
}

function sentRules(command: string): Rule[] {
  return backEnd.callsOf(command).map((args) => JSON.parse(String(args.ruleJson)) as Rule);
}

async function fillNewRule(user: ReturnType<typeof userEvent.setup>) {
  await user.type(screen.getByPlaceholderText("value..."), "pdf");
  await user.type(screen.getByLabelText("Destination"), "/home/me/Docs");
}

describe("a new rule", () => {
  it("opens with one empty line of each kind", () => {
    renderPanel();
    expect(screen.getByRole("heading", { name: "Add New Rule" })).toBeInTheDocument();
    expect(screen.getByText("For folder: Downloads")).toBeInTheDocument();
    expect(screen.getByLabelText("Rule Name")).toHaveValue("New Rule");
    expect(screen.getAllByTestId("condition-row")).toHaveLength(1);
    expect(screen.getByPlaceholderText("value...")).toHaveValue("");
    expect(within(screen.getByTestId("action-row")).getByText("Move to...")).toBeInTheDocument();
    expect(screen.getByLabelText("Destination")).toHaveValue("");
    expect(screen.getByRole("button", { name: "Remove condition" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Remove action" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Create Rule" })).toBeEnabled();
  });

  it("is tested and saved under one id, made when the panel opened", async () => {
    const user = userEvent.setup({ delay: null });
    const { onSaved, onClose } = renderPanel();
    await fillNewRule(user);
    await user.click(screen.getByRole("button", { name: "Test Rule" }));
    await user.click(screen.getByRole("button", { name: "Test Rule" }));
    await user.click(screen.getByRole("button", { name: "Create Rule" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    const tested = sentRules("test_rule");
    const saved = sentRules("save_rule");
    expect(tested.map((r) => r.id)).toEqual([saved[0].id, saved[0].id]);
    expect(saved[0]).toMatchObject({ folder_id: FOLDER, name: "New Rule", enabled: true, priority: 0 });
    expect(onSaved.mock.invocationCallOrder[0]).toBeLessThan(onClose.mock.invocationCallOrder[0]);
  });

  it("is stored once when the save button is pressed twice while the first save runs", async () => {
    const user = userEvent.setup({ delay: null });
    const { onClose } = renderPanel();
    await fillNewRule(user);
    const release = backEnd.hold("save_rule");
    const save = screen.getByRole("button", { name: "Create Rule" });
    await user.dblClick(save);
    await user.click(save);
    expect(save).toBeDisabled();
    act(() => release());
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(backEnd.callsOf("save_rule")).toHaveLength(1);
    expect(backEnd.rules).toHaveLength(1);
    expect(appStore.getState().rules.map((r) => r.id)).toEqual([backEnd.rules[0].id]);
  });

  it("can be saved again after a failed save, still under its id", async () => {
    const user = userEvent.setup({ delay: null });
    const { onClose } = renderPanel();
    await fillNewRule(user);
    backEnd.fail("save_rule", "database is locked");
    await user.click(screen.getByRole("button", { name: "Create Rule" }));
    await waitFor(() => expect(backEnd.messages).toEqual(["Failed to save rule"]));
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByPlaceholderText("value...")).toHaveValue("pdf");
    backEnd.succeed("save_rule");
    await user.click(screen.getByRole("button", { name: "Create Rule" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    const [first, second] = sentRules("save_rule");
    expect(second.id).toBe(first.id);
  });

  it("is not sent while a check fails, and says which", async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel();
    await user.clear(screen.getByLabelText("Rule Name"));
    await user.type(screen.getByLabelText("Rule Name"), "   ");
    await user.click(screen.getByRole("button", { name: "Create Rule" }));
    await waitFor(() => expect(backEnd.messages).toEqual(["Please enter a rule name"]));
    expect(backEnd.callsOf("save_rule")).toEqual([]);
  });

  it.each([
    ["Sorted", RELATIVE_DESTINATION],
    [".", RELATIVE_DESTINATION],
    ["..", RELATIVE_DESTINATION],
    ["~/Sorted", RELATIVE_DESTINATION],
    [" ", "Please specify a destination for all actions"],
    ["/home/me/Sorted", null],
  ])("typed destination %j: refused with %j, or saved", async (dest, message) => {
    const user = userEvent.setup({ delay: null });
    const { onClose } = renderPanel();
    await user.type(screen.getByPlaceholderText("value..."), "pdf");
    await user.type(screen.getByLabelText("Destination"), dest);
    await user.click(screen.getByRole("button", { name: "Create Rule" }));
    if (message === null) {
      await waitFor(() => expect(onClose).toHaveBeenCalled());
      expect(sentRules("save_rule").map((r) => r.actions)).toEqual([[{ Move: { destination: dest } }]]);
    } else {
      await waitFor(() => expect(backEnd.messages).toEqual([message]));
      expect(backEnd.callsOf("save_rule")).toEqual([]);
      expect(onClose).not.toHaveBeenCalled();
    }
  });
});

describe("test matches", () => {
  it("shows file names as text only, and keeps them when a later test fails", async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel();
    backEnd.testMatches = ['<img src=x onerror="window.hit=1">.pdf', "a&amp;b.pdf"];
    await user.click(screen.getByRole("button", { name: "Test Rule" }));
    const list = await screen.findByRole("list", { name: "Test matches" });
    expect(screen.getByText("Test Matches (2)")).toBeInTheDocument();
    expect(within(list).getAllByRole("listitem").map((li) => li.textContent)).toEqual(backEnd.testMatches);
    expect(list.querySelector("img")).toBeNull();

    backEnd.fail("test_rule", "Folder does not exist");
    await user.click(screen.getByRole("button", { name: "Test Rule" }));
    await waitFor(() => expect(backEnd.messages).toEqual(["Test failed"]));
    expect(within(list).getAllByRole("listitem")).toHaveLength(2);
    expect(screen.getByRole("button", { name: "Test Rule" })).toBeEnabled();
  });

  it("hides the box when a test matches nothing", async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel();
    backEnd.testMatches = ["a.pdf"];
    await user.click(screen.getByRole("button", { name: "Test Rule" }));
    await screen.findByText("Test Matches (1)");
    backEnd.testMatches = [];
    await user.click(screen.getByRole("button", { name: "Test Rule" }));
    await waitFor(() => expect(screen.queryByText(/Test Matches/)).toBeNull());
  });
});

describe("editing a rule", () => {
  it("opens the stored rule and saves it under its own id, flag and creation time", async () => {
    const user = userEvent.setup({ delay: null });
    const stored = rule("aaaaaaaa-0000-4000-8000-000000000001", "", { enabled: false, priority: 7 });
    const { onClose } = renderPanel(stored);
    expect(screen.getByRole("heading", { name: "Edit Rule" })).toBeInTheDocument();
    expect(screen.getByLabelText("Rule Name")).toHaveValue("New Rule");
    expect(screen.getByPlaceholderText("value...")).toHaveValue("part");
    expect(screen.getByText("is")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Save Changes" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    const [saved] = sentRules("save_rule");
    expect(saved).toMatchObject({
      id: stored.id,
      name: "New Rule",
      enabled: false,
      priority: 7,
      created_at: stored.created_at,
      conditions: { conditions: [{ FileExtension: { operator: "IsNot", value: "part" } }] },
      actions: [{ Copy: { destination: "/mnt/backup" } }],
    });
  });

  it("starts again from another rule given while open, and saves that one", async () => {
    const user = userEvent.setup({ delay: null });
    const a = rule("aaaaaaaa-0000-4000-8000-00000000000a", "Rule A");
    const b = rule("bbbbbbbb-0000-4000-8000-00000000000b", "Rule B", {
      conditions: { operator: "And", conditions: [{ FileName: { operator: "Is", pattern: "scan" } }], nested_groups: [] },
    });
    const { rerender, onClose } = renderPanel(a);
    await user.type(screen.getByPlaceholderText("value..."), "-typed");
    backEnd.testMatches = ["x.part"];
    await user.click(screen.getByRole("button", { name: "Test Rule" }));
    await screen.findByText("Test Matches (1)");

    rerender(b);
    expect(screen.getByLabelText("Rule Name")).toHaveValue("Rule B");
    expect(screen.getByPlaceholderText("value...")).toHaveValue("scan");
    expect(screen.queryByText(/Test Matches/)).toBeNull();

    // The same rule handed over again (a reload of the list) keeps what was typed.
    await user.type(screen.getByPlaceholderText("value..."), "s");
    rerender({ ...b });
    expect(screen.getByPlaceholderText("value...")).toHaveValue("scans");

    await user.click(screen.getByRole("button", { name: "Save Changes" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(sentRules("save_rule").map((r) => [r.id, r.name])).toEqual([[b.id, "Rule B"]]);
  });
});

describe("rows", () => {
  it("adds and removes lines, and lets the last one stay", async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel();
    await user.click(screen.getByRole("button", { name: "+ Condition" }));
    const lines = screen.getAllByTestId("condition-row");
    expect(lines.map((l) => l.firstChild?.textContent)).toEqual(["IF", "AND"]);
    await user.type(within(lines[1]).getByPlaceholderText("value..."), "second");
    await user.click(within(lines[0]).getByRole("button", { name: "Remove condition" }));
    const left = screen.getAllByTestId("condition-row");
    expect(left.map((l) => within(l).getByPlaceholderText("value...")).map((i) => (i as HTMLInputElement).value)).toEqual(["second"]);
    expect(left[0].firstChild?.textContent).toBe("IF");
    expect(within(left[0]).getByRole("button", { name: "Remove condition" })).toBeDisabled();
  });

  it("fills a destination from the folder chooser, and keeps it when the chooser is cancelled", async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel();
    backEnd.chosenFolders = ["/home/me/Sorted", null];
    await user.click(screen.getByRole("button", { name: "..." }));
    await waitFor(() => expect(screen.getByLabelText("Destination")).toHaveValue("/home/me/Sorted"));
    await user.click(screen.getByRole("button", { name: "..." }));
    await waitFor(() => expect(backEnd.callsOf("plugin:dialog|open")).toHaveLength(2));
    expect(screen.getByLabelText("Destination")).toHaveValue("/home/me/Sorted");
    expect(backEnd.callsOf("plugin:dialog|open")[0]).toEqual({ options: { directory: true, multiple: false } });
  });

  async function choose(user: ReturnType<typeof userEvent.setup>, trigger: string, item: string) {
    await user.click(screen.getByRole("combobox", { name: trigger }));
    await user.click(await screen.findByRole("option", { name: item }));
  }

  it.each<[string, string | null, string, string | null]>([
    ["no default saved", null, "Custom Format...", "%Y-%m-%d"],
    ["an empty default saved", "", "Custom Format...", "%Y-%m-%d"],
    ["a custom default", "%d.%m.%Y", "Custom Format...", "%d.%m.%Y"],
    ["a preset as default", "%Y/%m", "Year/Month (2024/05)", null],
  ])("a date grouping starts from the saved default: %s", async (_label, stored, shown, custom) => {
    if (stored !== null) localStorage.setItem("default_date_format", stored);
    const user = userEvent.setup({ delay: null });
    renderPanel();
    await choose(user, "Action type", "Group by...");
    expect(screen.getByRole("combobox", { name: "Grouping strategy" })).toHaveTextContent("Strategy...");
    await choose(user, "Grouping strategy", "Date (Created)");
    expect(screen.getByRole("combobox", { name: "Date format" })).toHaveTextContent(shown);
    const customField = screen.queryByLabelText("Custom date format");
    if (custom === null) expect(customField).toBeNull();
    else expect(customField).toHaveValue(custom);
  });

  it.each([
    ["%Y/%B", ["%Y", "%Y/", "%Y/%", "%Y/%B"]],
    ["%Y - %B", ["%Y", "%Y ", "%Y -", "%Y - %B"]],
    ["%Y/%m", ["%Y", "%Y/%m"]],
  ])("a custom pattern %j is typed key by key through the presets it passes", async (pattern, along) => {
    const user = userEvent.setup({ delay: null });
    const { onClose } = renderPanel();
    await fillNewRule(user);
    await choose(user, "Action type", "Group by...");
    await choose(user, "Grouping strategy", "Date (Created)");
    const field = screen.getByLabelText("Custom date format");
    await user.clear(field);
    const seen: string[] = [];
    for (const key of pattern) {
      await user.keyboard(key);
      const now = screen.getByLabelText("Custom date format");
      expect(now).toBe(field);
      expect(now).toHaveFocus();
      expect(screen.getByRole("combobox", { name: "Date format" })).toHaveTextContent("Custom Format...");
      seen.push((now as HTMLInputElement).value);
    }
    expect(seen).toEqual(expect.arrayContaining(along));
    expect(seen.at(-1)).toBe(pattern);
    await user.click(screen.getByRole("button", { name: "Create Rule" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(sentRules("save_rule")[0].actions).toEqual([{ GroupBy: { strategy: { Date: { format: pattern } } } }]);
  });

  it("shows a preset once one is chosen, or once the field is left holding one", async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel();
    await choose(user, "Action type", "Group by...");
    await choose(user, "Grouping strategy", "Date (Created)");
    const format = () => screen.getByRole("combobox", { name: "Date format" });

    await user.clear(screen.getByLabelText("Custom date format"));
    await user.type(screen.getByLabelText("Custom date format"), "%Y/%m/%d");
    expect(format()).toHaveTextContent("Custom Format...");
    await user.click(screen.getByLabelText("Rule Name"));
    expect(format()).toHaveTextContent("Year/Month/Day (2024/05/20)");
    expect(screen.queryByLabelText("Custom date format")).toBeNull();

    await choose(user, "Date format", "Custom Format...");
    await user.clear(screen.getByLabelText("Custom date format"));
    await user.type(screen.getByLabelText("Custom date format"), "%d");
    await user.click(screen.getByLabelText("Rule Name"));
    expect(format()).toHaveTextContent("Custom Format...");
    expect(screen.getByLabelText("Custom date format")).toHaveValue("%d");

    await choose(user, "Date format", "Year (2024)");
    expect(format()).toHaveTextContent("Year (2024)");
    expect(screen.queryByLabelText("Custom date format")).toBeNull();

    // A saved default that is a preset still opens the field, to be written over.
    localStorage.setItem("default_date_format", "%Y/%m");
    await choose(user, "Date format", "Custom Format...");
    expect(format()).toHaveTextContent("Custom Format...");
    expect(screen.getByLabelText("Custom date format")).toHaveValue("%Y/%m");
  });

  it("keeps a pattern across strategies, and a cleared pattern cannot be saved", async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel();
    await fillNewRule(user);
    await choose(user, "Action type", "Group by...");
    await choose(user, "Grouping strategy", "Date (Created)");
    await choose(user, "Date format", "Year (2024)");
    expect(screen.queryByLabelText("Custom date format")).toBeNull();
    await choose(user, "Grouping strategy", "Alphabetical");
    expect(screen.queryByRole("combobox", { name: "Date format" })).toBeNull();
    localStorage.setItem("default_date_format", "%B");
    await choose(user, "Grouping strategy", "Date (Created)");
    expect(screen.getByRole("combobox", { name: "Date format" })).toHaveTextContent("Year (2024)");

    await choose(user, "Date format", "Custom Format...");
    expect(screen.getByLabelText("Custom date format")).toHaveValue("%B");
    await user.clear(screen.getByLabelText("Custom date format"));
    expect(screen.getByLabelText("Custom date format")).toHaveValue("");
    await user.click(screen.getByRole("button", { name: "Create Rule" }));
    await waitFor(() => expect(backEnd.messages).toEqual(["Please specify a date format"]));

    await user.click(screen.getByRole("button", { name: "Test Rule" }));
    await waitFor(() => expect(sentRules("test_rule")).toHaveLength(1));
    expect(sentRules("test_rule")[0].actions).toEqual([{ GroupBy: { strategy: { Date: { format: "%Y/%m" } } } }]);
  });
});
