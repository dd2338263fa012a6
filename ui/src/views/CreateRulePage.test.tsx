import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Rule, WatchedFolder } from "../types";
import { appStore } from "../store/appStore";
import { deferred, installBridge, removeBridge, type ScriptedBridge } from "../test/scriptedBridge";
import { RELATIVE_DESTINATION } from "../rules/ruleRows";
import { CreateRulePage } from "./CreateRulePage";

const settle = () => act(async () => {});

// Driving the select lists through the pointer takes many steps; give a busy machine room.
vi.setConfig({ testTimeout: 30_000 });

const FOLDERS: WatchedFolder[] = [
  { id: "f1", path: "/home/u/Downloads", enabled: true },
  { id: "f2", path: "/home/u/Desktop", enabled: false },
];

let bridge: ScriptedBridge;
let folders: WatchedFolder[];

beforeAll(() => {
  // The select list measures and captures the pointer, which jsdom does not offer.
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
  Element.prototype.scrollIntoView ??= () => {};
});

beforeEach(() => {
  folders = FOLDERS;
  appStore.setState({ folders: [], rules: [] });
  bridge = installBridge({
    get_watched_folders: () => folders,
    get_rules: () => [],
    save_rule: () => "Rule saved",
    test_rule: () => [],
    "plugin:dialog|message": () => null,
  });
});

afterEach(() => {
  removeBridge();
});

async function openPage() {
  const user = userEvent.setup({ delay: null });
  render(<CreateRulePage />);
  await settle();
  return user;
}

const messages = () => bridge.callsOf("plugin:dialog|message").map((c) => c.args.message);
const sentRules = (command: string) =>
  bridge.callsOf(command).map((c) => JSON.parse(c.args.ruleJson as string) as Rule);
const lines = (kind: "condition" | "action") => screen.getAllByTestId(`${kind}-line`);
const saveButton = () => screen.getByRole("button", { name: /Confirm & Save Rule/ });

async function choose(user: ReturnType<typeof userEvent.setup>, trigger: HTMLElement, option: string) {
  await user.click(trigger);
  await user.click(await screen.findByRole("option", { name: option }));
}

describe("opening", () => {
  it("starts with My Rule, the first folder, one extension line and one move line", async () => {
    await openPage();
    expect(bridge.callsOf("get_watched_folders")).toHaveLength(1);
    expect(screen.getByLabelText("Rule Name")).toHaveValue("My Rule");
    expect(screen.getByRole("combobox", { name: "Watch Folder" })).toHaveTextContent("Downloads(/home/u/Downloads)");
    expect(lines("condition")).toHaveLength(1);
    expect(within(lines("condition")[0]).getByRole("combobox")).toHaveTextContent("File Extension");
    expect(within(lines("condition")[0]).getByText("IF")).toBeInTheDocument();
    expect(within(lines("action")[0]).getByRole("combobox")).toHaveTextContent("Move to...");
    expect(within(lines("action")[0]).getByText("DO")).toBeInTheDocument();
    for (const button of screen.getAllByRole("button", { name: /^Remove/ })) expect(button).toBeDisabled();
  });

  it("without watched folders both buttons ask for a folder and nothing is sent", async () => {
    folders = [];
    const user = await openPage();
    expect(screen.getByRole("combobox", { name: "Watch Folder" })).toHaveTextContent("Select a folder to watch...");
    await user.click(screen.getByRole("button", { name: "Run Test" }));
    await user.click(saveButton());
    await settle();
    expect(messages()).toEqual(["Please select a folder", "Please select a folder"]);
    expect(bridge.callsOf("test_rule")).toEqual([]);
    expect(bridge.callsOf("save_rule")).toEqual([]);
  });
});

describe("editing rows", () => {
  it("follows the row's type in the value placeholder and adds and removes lines", async () => {
    const user = await openPage();
    const value = () => within(lines("condition")[0]).getByRole("textbox");
    expect(value()).toHaveAttribute("placeholder", "e.g. pdf, docx");
    await choose(user, within(lines("condition")[0]).getByRole("combobox"), "File Name");
    expect(value()).toHaveAttribute("placeholder", "e.g. invoice, receipt");

    await user.click(screen.getByRole("button", { name: "Add another condition" }));
    await user.click(screen.getByRole("button", { name: "Add action" }));
    expect(within(lines("condition")[1]).getByText("AND")).toBeInTheDocument();
    expect(within(lines("action")[1]).getByText("AND")).toBeInTheDocument();
    await user.type(within(lines("condition")[1]).getByRole("textbox"), "pdf");
    await user.click(within(lines("condition")[0]).getByRole("button", { name: "Remove condition" }));
    expect(lines("condition")).toHaveLength(1);
    expect(within(lines("condition")[0]).getByRole("textbox")).toHaveValue("pdf");
  });

  it("offers three groupings, without the date of modification", async () => {
    const user = await openPage();
    await choose(user, within(lines("action")[0]).getByRole("combobox"), "Group by...");
    const strategy = within(lines("action")[0]).getByRole("combobox", { name: "Grouping strategy" });
    expect(strategy).toHaveTextContent("Select grouping strategy...");
    await user.click(strategy);
    expect((await screen.findAllByRole("option")).map((o) => o.textContent)).toEqual([
      "File Type (Extension)",
      "Alphabetical (A-Z)",
      "Date Created (Year/Month)",
    ]);
  });

  it("Browse puts the chosen folder into the line, and a cancelled choice changes nothing", async () => {
    const answers: (string | null)[] = ["/home/u/Documents", null];
    bridge.handlers["plugin:dialog|open"] = () => answers.shift();
    const user = await openPage();
    const destination = within(lines("action")[0]).getByRole("textbox");
    await user.click(screen.getByRole("button", { name: "Browse" }));
    await settle();
    expect(destination).toHaveValue("/home/u/Documents");
    await user.click(screen.getByRole("button", { name: "Browse" }));
    await settle();
    expect(destination).toHaveValue("/home/u/Documents");
    expect(bridge.callsOf("plugin:dialog|open")[0].args).toEqual({ options: { directory: true, multiple: false } });
  });
});

describe("testing", () => {
  it("sends the rule, shows the matches, keeps them after a failure and hides them for none", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const answer = deferred<string[]>();
    bridge.handlers.test_rule = () => answer.promise;
    const user = await openPage();
    await user.type(within(lines("condition")[0]).getByRole("textbox"), "pdf");
    await user.click(screen.getByRole("button", { name: "Run Test" }));
    expect(screen.getByRole("button", { name: "Testing..." })).toBeDisabled();
    answer.resolve(["a.pdf", "b.PDF"]);
    await settle();
    expect(screen.getByText("Matches found (2)")).toBeInTheDocument();
    expect(within(screen.getByRole("list", { name: "Matches" })).getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "a.pdf",
      "b.PDF",
    ]);
    const [sent] = sentRules("test_rule");
    expect(sent.folder_id).toBe("/home/u/Downloads");
    expect(sent.conditions).toEqual({
      operator: "And",
      conditions: [{ FileExtension: { operator: "Is", value: "pdf" } }],
      nested_groups: [],
    });

    bridge.handlers.test_rule = () => {
      throw "Folder not found: \"/home/u/Downloads\"";
    };
    await user.click(screen.getByRole("button", { name: "Run Test" }));
    await settle();
    expect(messages()).toEqual(["Test failed"]);
    expect(error).toHaveBeenCalled();
    expect(screen.getByText("Matches found (2)")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Run Test" })).toBeEnabled();

    bridge.handlers.test_rule = () => [];
    await user.click(screen.getByRole("button", { name: "Run Test" }));
    await settle();
    expect(screen.queryByText(/Matches found/)).toBeNull();
  });

  it("tests a rule the save would refuse, unchanged", async () => {
    const user = await openPage();
    await user.click(screen.getByRole("button", { name: "Run Test" }));
    await settle();
    expect(sentRules("test_rule")[0].actions).toEqual([{ Move: { destination: "" } }]);
    expect(messages()).toEqual([]);
  });
});

describe("saving", () => {
  async function fillValidRule(user: ReturnType<typeof userEvent.setup>) {
    await user.type(within(lines("condition")[0]).getByRole("textbox"), "pdf");
    await user.type(within(lines("action")[0]).getByRole("textbox"), "/home/u/Documents");
  }

  it.each<[string, (user: ReturnType<typeof userEvent.setup>) => Promise<void>, string]>([
    [
      "an empty destination",
      (user) => user.type(within(lines("condition")[0]).getByRole("textbox"), "pdf"),
      "Please specify a destination for all actions",
    ],
    [
      "a destination of spaces",
      async (user) => {
        await user.type(within(lines("condition")[0]).getByRole("textbox"), "pdf");
        await user.type(within(lines("action")[0]).getByRole("textbox"), "   ");
      },
      "Please specify a destination for all actions",
    ],
    ...["Sorted", ".", "..", "~/Sorted", "out/sorted"].map(
      (dest): [string, (user: ReturnType<typeof userEvent.setup>) => Promise<void>, string] => [
        `the relative destination "${dest}"`,
        async (user) => {
          await user.type(within(lines("condition")[0]).getByRole("textbox"), "pdf");
          await user.type(within(lines("action")[0]).getByRole("textbox"), dest);
        },
        RELATIVE_DESTINATION,
      ],
    ),
    [
      "an empty condition value",
      (user) => user.type(within(lines("action")[0]).getByRole("textbox"), "/home/u/Documents"),
      "Please enter a value for all conditions",
    ],
    [
      "an empty name",
      async (user) => {
        await fillValidRule(user);
        await user.clear(screen.getByLabelText("Rule Name"));
      },
      "Please enter a rule name",
    ],
  ])("refuses %s as the editor panel does", async (_, edit, message) => {
    const user = await openPage();
    await edit(user);
    await user.click(saveButton());
    await settle();
    expect(messages()).toEqual([message]);
    expect(bridge.callsOf("save_rule")).toEqual([]);
  });

  it("saves, keeps every field, and stores one more rule at every press", async () => {
    const user = await openPage();
    await fillValidRule(user);
    await user.click(saveButton());
    await settle();
    await user.click(saveButton());
    await settle();
    expect(messages()).toEqual(["Rule Saved!", "Rule Saved!"]);
    const [first, second] = sentRules("save_rule");
    expect(first).toMatchObject({
      folder_id: "/home/u/Downloads",
      name: "My Rule",
      enabled: true,
      priority: 0,
      actions: [{ Move: { destination: "/home/u/Documents" } }],
    });
    expect(first.id).not.toBe(second.id);
    const content = ({ folder_id, name, conditions, actions }: Rule) => ({ folder_id, name, conditions, actions });
    expect(content(second)).toEqual(content(first));
    expect(screen.getByLabelText("Rule Name")).toHaveValue("My Rule");
    expect(within(lines("action")[0]).getByRole("textbox")).toHaveValue("/home/u/Documents");
  });

  it("disables the save button while the save is in flight", async () => {
    const saved = deferred<string>();
    bridge.handlers.save_rule = () => saved.promise;
    const user = await openPage();
    await fillValidRule(user);
    await user.click(saveButton());
    expect(saveButton()).toBeDisabled();
    await user.click(saveButton());
    saved.resolve("Rule saved");
    await settle();
    expect(saveButton()).toBeEnabled();
    expect(bridge.callsOf("save_rule")).toHaveLength(1);
  });

  it("says nothing of a save or a test answered after the page was left", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const saved = deferred<string>();
    const tested = deferred<string[]>();
    bridge.handlers.save_rule = () => saved.promise;
    bridge.handlers.test_rule = () => tested.promise;
    const user = userEvent.setup({ delay: null });
    const { unmount } = render(<CreateRulePage />);
    await settle();
    await fillValidRule(user);
    await user.click(saveButton());
    await user.click(screen.getByRole("button", { name: "Run Test" }));
    unmount();
    saved.resolve("Rule saved");
    tested.reject("Folder does not exist");
    await settle();
    expect(bridge.callsOf("save_rule")).toHaveLength(1);
    expect(messages()).toEqual([]);
  });

  it("reports a failed save and keeps the page", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.handlers.save_rule = () => {
      throw "database is locked";
    };
    const user = await openPage();
    await fillValidRule(user);
    await user.click(saveButton());
    await settle();
    expect(messages()).toEqual(["Failed to save rule"]);
    expect(saveButton()).toBeEnabled();
    expect(within(lines("condition")[0]).getByRole("textbox")).toHaveValue("pdf");
  });

  it.each([
    ["Date Created (Year/Month)", { GroupBy: { strategy: { Date: { format: "%Y/%m" } } } }],
    ["Alphabetical (A-Z)", { GroupBy: { strategy: "Alphabetical" } }],
    [null, { GroupBy: { strategy: "Extension" } }],
  ])("a grouping by %s is saved as %j", async (choice, action) => {
    const user = await openPage();
    await user.type(within(lines("condition")[0]).getByRole("textbox"), "jpg");
    await choose(user, within(lines("action")[0]).getByRole("combobox"), "Group by...");
    if (choice !== null) {
      await choose(user, within(lines("action")[0]).getByRole("combobox", { name: "Grouping strategy" }), choice);
    }
    await user.click(saveButton());
    await settle();
    expect(sentRules("save_rule")[0].actions).toEqual([action]);
  });

  it("saves into the folder chosen", async () => {
    const user = await openPage();
    await fillValidRule(user);
    await choose(user, screen.getByRole("combobox", { name: "Watch Folder" }), "Desktop(/home/u/Desktop)");
    await user.click(saveButton());
    await settle();
    expect(sentRules("save_rule")[0].folder_id).toBe("/home/u/Desktop");
  });
});
