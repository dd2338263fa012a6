import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { appStore } from "../store/appStore";
import type { Rule } from "../types";
import { WatchedFoldersPage } from "./WatchedFoldersPage";
import { removeBridge } from "../test/fakeBridge";
import { TestBackEnd, allowSelectsInJsdom } from "../test/testBackEnd";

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

function storedRule(id: string, folder: string, name: string, extra: Partial<Rule> = {}): Rule {
  return {
    id,
    folder_id: folder,
    name,
    enabled: true,
    priority: 0,
    conditions: { operator: "And", conditions: [{ FileExtension: { operator: "Is", value: "pdf" } }], nested_groups: [] },
    actions: [{ Move: { destination: "/home/me/Archive" } }],
    created_at: "2024-01-01T00:00:00Z",
    modified_at: "2024-01-01T00:00:00Z",
    ...extra,
  };
}

// The view as the program shows it: the store holds the folder list that the shell loaded.
async function openView(folders: string[] = [], rules: Rule[] = []) {
  backEnd.folders = folders.map((path, i) => ({ id: `f${i}`, path, enabled: true }));
  backEnd.rules = rules;
  await appStore.getState().loadFolders();
  render(
    <MemoryRouter initialEntries={["/"]}>
      <Routes>
        <Route path="/" element={<WatchedFoldersPage />} />
        <Route path="/activity" element={<p>activity view</p>} />
      </Routes>
    </MemoryRouter>,
  );
  await waitFor(() => expect(backEnd.callsOf("get_rules")).toHaveLength(1));
  return userEvent.setup({ delay: null });
}

const sidebarCards = () => screen.queryAllByTestId("folder-card");

describe("folders", () => {
  it("with none, offers to add one", async () => {
    await openView();
    expect(screen.getByText("No folders yet.")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Select a Folder" })).toBeInTheDocument();
    expect(screen.getByText("Choose a folder from the sidebar to manage its automation rules.")).toBeInTheDocument();
  });

  it("adds the chosen folder and selects it; a cancelled or failed choice changes nothing", async () => {
    const user = await openView(["/home/me/Old"]);
    backEnd.chosenFolders = [null];
    await user.click(screen.getByTitle("Add Folder"));
    await waitFor(() => expect(backEnd.callsOf("plugin:dialog|open")).toHaveLength(1));
    expect(backEnd.callsOf("add_watched_folder")).toEqual([]);

    backEnd.chosenFolders = ["/home/me/Downloads"];
    await user.click(screen.getByTitle("Add Folder"));
    await screen.findByRole("heading", { name: "Downloads" });
    expect(sidebarCards().map((c) => c.textContent)).toEqual(["Old/home/me/Old", "Downloads/home/me/Downloads"]);
    expect(screen.getByText("Active")).toBeInTheDocument();

    // Adding a path that is listed already fails in the back end: the selection stays.
    backEnd.chosenFolders = ["/home/me/Old"];
    await user.click(screen.getByTitle("Add Folder"));
    await waitFor(() => expect(backEnd.callsOf("add_watched_folder")).toHaveLength(2));
    expect(screen.getByRole("heading", { name: "Downloads" })).toBeInTheDocument();
  });

  it("pauses and resumes the selected folder", async () => {
    const user = await openView(["/srv/in"]);
    await user.click(sidebarCards()[0]);
    await user.click(screen.getByTitle("Pause Watching"));
    await screen.findByText("Paused");
    expect(backEnd.callsOf("set_folder_watching_state")).toEqual([{ path: "/srv/in", enabled: false }]);
    await user.click(screen.getByTitle("Resume Watching"));
    await screen.findByText("Active");
    expect(backEnd.folders[0].enabled).toBe(true);
  });

  it("removes a folder only on yes, clearing the selection at once", async () => {
    const user = await openView(["/srv/in"]);
    await user.click(sidebarCards()[0]);
    backEnd.answers = [false];
    await user.click(screen.getByTitle("Remove Folder"));
    await waitFor(() => expect(backEnd.callsOf("plugin:dialog|ask")).toHaveLength(1));
    expect(backEnd.callsOf("plugin:dialog|ask")[0]).toEqual({
      message: "Permanently stop watching this folder and remove it from the list?",
      title: "Remove Folder",
      kind: "warning",
    });
    expect(screen.getByRole("heading", { name: "in" })).toBeInTheDocument();

    const release = backEnd.hold("remove_watched_folder");
    backEnd.answers = [true];
    await user.click(screen.getByTitle("Remove Folder"));
    await screen.findByRole("heading", { name: "Select a Folder" });
    expect(sidebarCards()).toHaveLength(1);
    release();
    await waitFor(() => expect(sidebarCards()).toHaveLength(0));
  });
});

describe("running the rules", () => {
  it("shows the back end's answer, or a fixed failure text, under the buttons", async () => {
    const user = await openView(["/srv/in", "/srv/other"]);
    await user.click(sidebarCards()[0]);
    const release = backEnd.hold("run_rules_on_folder");
    await user.click(screen.getByRole("button", { name: "Run Rules Now" }));
    expect(screen.getByRole("button", { name: "Running..." })).toBeDisabled();
    // One run for the whole view: another folder's button waits too.
    await user.click(sidebarCards()[1]);
    expect(screen.getByRole("button", { name: "Running..." })).toBeDisabled();
    release();
    await waitFor(() => expect(screen.getByRole("status")).toHaveTextContent("✓ Processed 0 files in /srv/in"));
    expect(screen.getByRole("button", { name: "Run Rules Now" })).toBeEnabled();

    backEnd.fail("run_rules_on_folder", "Folder does not exist");
    await user.click(screen.getByRole("button", { name: "Run Rules Now" }));
    await waitFor(() => expect(screen.getByRole("status")).toHaveTextContent("✗ Failed to run rules"));
    expect(screen.queryByText(/Folder does not exist/)).toBeNull();
  });

  it("clears each result 5 seconds after it came", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
      backEnd.folders = [{ id: "f", path: "/srv/in", enabled: true }];
      await appStore.getState().loadFolders();
      render(
        <MemoryRouter>
          <WatchedFoldersPage />
        </MemoryRouter>,
      );
      await user.click(sidebarCards()[0]);
      await user.click(screen.getByRole("button", { name: "Run Rules Now" }));
      await waitFor(() => expect(screen.getByRole("status")).toBeInTheDocument());
      // Checked well before the 5 s, since the clock also moves on while the test waits.
      vi.advanceTimersByTime(2000);
      expect(screen.getByRole("status")).toBeInTheDocument();
      vi.advanceTimersByTime(3100);
      await waitFor(() => expect(screen.queryByRole("status")).toBeNull());
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("the processed-today card", () => {
  const figure = () => screen.getByText("Processed today").previousElementSibling?.textContent;
  const countCalls = () => backEnd.callsOf("count_processed_today");

  it("shows the selected folder's count, kept current every 5 seconds while the cards are shown", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      backEnd.processedToday = { "/srv/in": 1, "/srv/other": 7 };
      const user = await openView(["/srv/in", "/srv/other", "/srv/none"]);
      await user.click(sidebarCards()[0]);
      await waitFor(() => expect(figure()).toBe("1 File"));
      await user.click(sidebarCards()[1]);
      await waitFor(() => expect(figure()).toBe("7 Files"));
      await user.click(sidebarCards()[2]);
      await waitFor(() => expect(figure()).toBe("0 Files"));
      expect(countCalls()).toEqual([{ folderPath: "/srv/in" }, { folderPath: "/srv/other" }, { folderPath: "/srv/none" }]);

      // New entries reach the card by the next poll; a failed poll keeps the figure.
      backEnd.processedToday["/srv/none"] = 2;
      await act(async () => void (await vi.advanceTimersByTimeAsync(5000)));
      await waitFor(() => expect(figure()).toBe("2 Files"));
      backEnd.fail("count_processed_today", "database is locked");
      const beforeFailure = countCalls().length;
      await act(async () => void (await vi.advanceTimersByTimeAsync(5000)));
      await waitFor(() => expect(countCalls().length).toBeGreaterThan(beforeFailure));
      expect(figure()).toBe("2 Files");
      backEnd.succeed("count_processed_today");

      // With the editor in place of the cards nothing is asked.
      await user.click(screen.getByText("Add New Rule"));
      const whileEditing = countCalls().length;
      await act(async () => void (await vi.advanceTimersByTimeAsync(15000)));
      expect(countCalls()).toHaveLength(whileEditing);
    } finally {
      vi.useRealTimers();
    }
  });

  it("reads the count again at local midnight, when a new day's count begins", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      vi.setSystemTime(new Date(2024, 4, 6, 23, 59, 58, 500));
      backEnd.processedToday = { "/srv/in": 3 };
      const user = await openView(["/srv/in"]);
      await user.click(sidebarCards()[0]);
      await waitFor(() => expect(figure()).toBe("3 Files"));
      backEnd.processedToday = {};
      // Well inside the 5 s poll: the midnight timer asks.
      await act(async () => void (await vi.advanceTimersByTimeAsync(1600)));
      await waitFor(() => expect(figure()).toBe("0 Files"));
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("the detail of a folder", () => {
  it("lists the folder's own rules with their summaries, and deletes one on yes", async () => {
    const rules = [
      storedRule("r1", "/srv/in", "Sort PDFs"),
      storedRule("r2", "/srv/IN", "Other case"),
      storedRule("r3", "/srv/in", "Paused rule", { enabled: false, conditions: { operator: "Or", conditions: [], nested_groups: [] }, actions: ["Delete"] }),
    ];
    const user = await openView(["/srv/in"], rules);
    await user.click(sidebarCards()[0]);
    const cards = await screen.findAllByTestId("rule-card");
    expect(cards.map((c) => c.textContent)).toEqual([
      'Sort PDFsActiveIF Ext Is ".pdf"THEN Move -> ...Archive',
      "Paused ruleDisabledIF All FilesTHEN Delete",
    ]);

    backEnd.answers = [true];
    await user.click(within(cards[0]).getByRole("button", { name: "Delete rule" }));
    await waitFor(() => expect(screen.getAllByTestId("rule-card")).toHaveLength(1));
    expect(backEnd.callsOf("plugin:dialog|ask")[0]).toEqual({
      message: 'Are you sure you want to delete "Sort PDFs"?',
      title: "Delete Rule",
      kind: "warning",
    });
    expect(backEnd.rules.map((r) => r.id)).toEqual(["r2", "r3"]);
  });

  it("shows the empty list for a folder without rules", async () => {
    const user = await openView(["/srv/in"]);
    await user.click(sidebarCards()[0]);
    expect(screen.getByRole("heading", { name: "Active Rules" })).toBeInTheDocument();
    expect(screen.getByText("No rules configured")).toBeInTheDocument();
    expect(
      screen.getByText('This folder has no automation rules yet. Click "Add New Rule" to get started.'),
    ).toBeInTheDocument();
  });

  it("writes a new rule in the editor and lists it after the save", async () => {
    const user = await openView(["/srv/in"]);
    await user.click(sidebarCards()[0]);
    await user.click(screen.getByText("Add New Rule"));
    expect(screen.queryByTitle("Global Settings")).toBeNull();
    await user.clear(screen.getByLabelText("Rule Name"));
    await user.type(screen.getByLabelText("Rule Name"), "Invoices");
    await user.type(screen.getByPlaceholderText("value..."), "pdf");
    await user.type(screen.getByLabelText("Destination"), "/srv/invoices");
    await user.click(screen.getByRole("button", { name: "Create Rule" }));
    const card = await screen.findByTestId("rule-card");
    expect(card).toHaveTextContent('InvoicesActiveIF Ext Is ".pdf"THEN Move -> ...invoices');
    expect(screen.queryByRole("button", { name: "Create Rule" })).toBeNull();
    expect(screen.getByTitle("Global Settings")).toBeInTheDocument();
  });

  it("opens the editor on a rule's pen button, and on another rule's while open", async () => {
    const rules = [storedRule("r1", "/srv/in", "First"), storedRule("r2", "/srv/in", "Second")];
    const user = await openView(["/srv/in"], rules);
    await user.click(sidebarCards()[0]);
    const cards = await screen.findAllByTestId("rule-card");
    await user.click(within(cards[0]).getByRole("button", { name: "Edit rule" }));
    expect(screen.getByLabelText("Rule Name")).toHaveValue("First");
    await user.click(within(cards[1]).getByRole("button", { name: "Edit rule" }));
    expect(screen.getByLabelText("Rule Name")).toHaveValue("Second");
    // Selecting the folder again closes the editor.
    await user.click(sidebarCards()[0]);
    expect(screen.queryByLabelText("Rule Name")).toBeNull();
  });

  it("goes to the activity log from its card", async () => {
    const user = await openView(["/srv/in"]);
    await user.click(sidebarCards()[0]);
    await user.click(screen.getByText("Activity Log"));
    expect(screen.getByText("activity view")).toBeInTheDocument();
  });
});

describe("the keyboard's focus", () => {
  it("goes into the editor's name field on opening and back to the card or pen that opened it", async () => {
    const rules = [storedRule("r1", "/srv/in", "First"), storedRule("r2", "/srv/in", "Second")];
    const user = await openView(["/srv/in"], rules);
    await user.click(sidebarCards()[0]);
    const addCard = () => screen.getByRole("button", { name: /^Add New Rule/ });
    const pens = () => screen.getAllByRole("button", { name: "Edit rule" });

    for (const [open, close, backTo] of [
      [addCard, "Cancel", addCard],
      [() => pens()[1], "Close", () => pens()[1]],
      [() => pens()[0], "Save Changes", () => pens()[0]],
    ] as const) {
      await user.click(open());
      expect(document.activeElement).toBe(screen.getByLabelText("Rule Name"));
      await user.click(screen.getByRole("button", { name: close }));
      await waitFor(() => expect(screen.queryByLabelText("Rule Name")).toBeNull());
      await waitFor(() => expect(document.activeElement).toBe(backTo()));
    }

    // Another rule's pen while the editor is open: focus goes to the name again, and back to
    // the pen pressed last.
    await user.click(pens()[0]);
    await user.click(pens()[1]);
    expect(screen.getByLabelText("Rule Name")).toHaveValue("Second");
    expect(document.activeElement).toBe(screen.getByLabelText("Rule Name"));
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(document.activeElement).toBe(pens()[1]));
  });

  it("stays in the settings box, which no key closes, and returns to its button", async () => {
    const user = await openView(["/srv/in"]);
    await user.click(sidebarCards()[0]);
    await user.click(screen.getByTitle("Global Settings"));
    const box = screen.getByRole("dialog");
    expect(document.activeElement).toBe(within(box).getByPlaceholderText("%Y-%m-%d"));
    const seen = new Set<Element | null>();
    for (let i = 0; i < 6; i++) {
      await user.tab();
      expect(box).toContainElement(document.activeElement as HTMLElement);
      seen.add(document.activeElement);
    }
    expect(seen.size).toBe(4);
    for (let i = 0; i < 6; i++) {
      await user.tab({ shift: true });
      expect(box).toContainElement(document.activeElement as HTMLElement);
    }
    await user.keyboard("{Escape}");
    expect(screen.getByRole("dialog")).toBe(box);
    await user.click(within(box).getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByTitle("Global Settings")));
  });

  it("from the box itself (after a click on its text) Tab and Shift+Tab go to its ends, never behind it", async () => {
    const user = await openView(["/srv/in"]);
    await user.click(sidebarCards()[0]);
    await user.click(screen.getByTitle("Global Settings"));
    const box = screen.getByRole("dialog");
    const behind: EventTarget[] = [];
    const watch = (event: FocusEvent) => {
      if (event.target instanceof Node && !box.contains(event.target)) behind.push(event.target);
    };
    document.addEventListener("focusin", watch);
    try {
      for (const [shift, end] of [
        [true, "Close"],
        [false, "Close settings"],
      ] as const) {
        await user.click(within(box).getByText("Date Grouping Defaults"));
        expect(document.activeElement).toBe(box);
        await user.tab({ shift });
        expect(document.activeElement).toBe(within(box).getByRole("button", { name: end }));
      }
    } finally {
      document.removeEventListener("focusin", watch);
    }
    expect(behind).toEqual([]);
  });
});

describe("the settings box", () => {
  it("opens without the editor, saves the pattern unchecked and reads it again at each opening", async () => {
    const user = await openView(["/srv/in"]);
    await user.click(sidebarCards()[0]);
    await user.click(screen.getByTitle("Global Settings"));
    const box = screen.getByRole("dialog");
    expect(screen.queryByLabelText("Rule Name")).toBeNull();
    const field = within(box).getByPlaceholderText("%Y-%m-%d");
    expect(field).toHaveValue("%Y-%m-%d");

    await user.clear(field);
    await user.type(field, "%Y/%B");
    await user.click(within(box).getByRole("button", { name: "Save" }));
    expect(localStorage.getItem("default_date_format")).toBe("%Y/%B");
    expect(within(box).getByLabelText("Saved")).toBeInTheDocument();

    await user.type(field, "-unsaved");
    await user.click(within(box).getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await user.click(screen.getByTitle("Global Settings"));
    expect(within(screen.getByRole("dialog")).getByPlaceholderText("%Y-%m-%d")).toHaveValue("%Y/%B");

    // The empty text is stored as it is, and read back as the fallback.
    await user.clear(within(screen.getByRole("dialog")).getByPlaceholderText("%Y-%m-%d"));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Save" }));
    expect(localStorage.getItem("default_date_format")).toBe("");
    await user.click(screen.getByRole("button", { name: "Close settings" }));
    await user.click(screen.getByTitle("Global Settings"));
    expect(within(screen.getByRole("dialog")).getByPlaceholderText("%Y-%m-%d")).toHaveValue("%Y-%m-%d");
  });
});
