import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ActivityLogEntry } from "../types";
import { deferred, installBridge, removeBridge, type ScriptedBridge } from "../test/scriptedBridge";
import { ActivityLogPage } from "./ActivityLogPage";

const RULE = "3f2a9c4e-1b7d-4e8a-9c3b-5d6e7f8a9b0c";

function entry(
  id: number,
  rule_id: string | null,
  clock: string,
  result = "success",
  is_undone = false,
  action_type = "move",
): ActivityLogEntry {
  return {
    id,
    rule_id,
    file_path: `/home/u/inbox/report-${id}.pdf`,
    action_type,
    result,
    details: `/home/u/docs/report-${id}.pdf`,
    timestamp: `2024-12-13T${clock}+00:00`,
    is_undone,
  };
}

// Lets the page's awaited calls settle.
const settle = () => act(async () => {});

// Rendering is slow on a busy machine; nothing here asserts on time.
vi.setConfig({ testTimeout: 30_000 });
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

function runCard(runId: string): HTMLElement {
  const card = document.querySelector<HTMLElement>(`[data-run-id="${runId}"]`);
  if (card === null) throw new Error(`no run ${runId}`);
  return card;
}
// A run card holds two buttons: the header's, which opens the run, and the undo button.
const UNDO_NAME = /^(Undo|Undone|Undoing\.\.\.)$/;
const undoButton = (runId: string) => within(runCard(runId)).getByRole("button", { name: UNDO_NAME });

let bridge: ScriptedBridge;
let logs: ActivityLogEntry[];

beforeEach(() => {
  vi.useFakeTimers();
  logs = [];
  bridge = installBridge({ get_activity_log: () => logs });
});

afterEach(() => {
  vi.useRealTimers();
  removeBridge();
});

describe("loading and polling", () => {
  it("shows Loading... until the first answer, then the empty state", async () => {
    const first = deferred<ActivityLogEntry[]>();
    bridge.handlers.get_activity_log = () => first.promise;
    render(<ActivityLogPage />);
    expect(screen.getByText("Loading...")).toBeInTheDocument();
    expect(screen.queryByText("No activity recorded yet.")).toBeNull();
    first.resolve([]);
    await settle();
    expect(screen.queryByText("Loading...")).toBeNull();
    expect(screen.getByText("No activity recorded yet.")).toBeInTheDocument();
  });

  it("reads the log every 5,000 ms while shown, and not after it was left", async () => {
    const view = render(<ActivityLogPage />);
    await settle();
    expect(bridge.callsOf("get_activity_log")).toEqual([{ name: "get_activity_log", args: {} }]);
    await advance(4_999);
    expect(bridge.callsOf("get_activity_log")).toHaveLength(1);
    logs = [entry(1, RULE, "10:15:30")];
    await advance(1);
    expect(bridge.callsOf("get_activity_log")).toHaveLength(2);
    expect(screen.getByText("Rule Execution")).toBeInTheDocument();
    view.unmount();
    await advance(20_000);
    expect(bridge.callsOf("get_activity_log")).toHaveLength(2);
  });

  it("keeps the list and goes on polling after a failed load", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    logs = [entry(1, null, "10:15:30")];
    render(<ActivityLogPage />);
    await settle();
    bridge.handlers.get_activity_log = () => {
      throw "database is locked";
    };
    await advance(5_000);
    expect(error).toHaveBeenCalledWith("Failed to load logs", "database is locked");
    expect(screen.getByText("Manual Run")).toBeInTheDocument();
    bridge.handlers.get_activity_log = () => [];
    await advance(5_000);
    expect(screen.getByText("No activity recorded yet.")).toBeInTheDocument();
  });

  it("shows the empty state when the first load fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.handlers.get_activity_log = () => {
      throw "no such table: activity_log";
    };
    render(<ActivityLogPage />);
    await settle();
    expect(screen.getByText("No activity recorded yet.")).toBeInTheDocument();
  });

  it("lets the load that finishes last win", async () => {
    const slow = deferred<ActivityLogEntry[]>();
    bridge.handlers.get_activity_log = () => slow.promise;
    render(<ActivityLogPage />);
    bridge.handlers.get_activity_log = () => [entry(2, null, "10:15:40")];
    await advance(5_000);
    expect(screen.getByText("Manual Run")).toBeInTheDocument();
    slow.resolve([]);
    await settle();
    expect(screen.getByText("No activity recorded yet.")).toBeInTheDocument();
  });
});

describe("run cards", () => {
  it("shows each run's title, time, count of entries and result counts", async () => {
    logs = [
      entry(5, RULE, "10:15:42.123456700"),
      entry(4, RULE, "10:15:41", "error"),
      entry(3, RULE, "10:15:40", "skipped"),
      entry(2, null, "10:15:20"),
    ];
    render(<ActivityLogPage />);
    await settle();
    const ruleRun = runCard(`${RULE}-2024-12-13T10:15:42.123456700+00:00`);
    expect(within(ruleRun).getByText("Rule Execution")).toBeInTheDocument();
    expect(within(ruleRun).getByText("3 files processed")).toBeInTheDocument();
    expect(
      within(ruleRun).getByText(new Date(Date.UTC(2024, 11, 13, 10, 15, 42, 123)).toLocaleString()),
    ).toBeInTheDocument();
    expect(within(ruleRun).getByTitle("Succeeded")).toHaveTextContent("1");
    expect(within(ruleRun).getByTitle("Failed")).toHaveTextContent("1");
    expect(within(ruleRun).getByTitle("Skipped")).toHaveTextContent("1");

    const manualRun = runCard("manual-2024-12-13T10:15:20+00:00");
    expect(within(manualRun).getByText("Manual Run")).toBeInTheDocument();
    expect(within(manualRun).getByText("1 file processed")).toBeInTheDocument();
    expect(within(manualRun).queryByTitle("Failed")).toBeNull();
    expect(within(manualRun).queryByTitle("Skipped")).toBeNull();
    // Newest run first.
    const ids = [...document.querySelectorAll("[data-run-id]")].map((el) => el.getAttribute("data-run-id"));
    expect(ids).toEqual([ruleRun.dataset.runId, manualRun.dataset.runId]);
  });

  it.each<[string, ActivityLogEntry[], string, boolean, string, boolean]>([
    ["only failures", [entry(1, RULE, "10:15:30", "error")], "Undo", true, "Undo all operations from this run", false],
    [
      "every success undone",
      [entry(2, RULE, "10:15:31", "success", true), entry(1, RULE, "10:15:30", "error")],
      "Undone",
      true,
      "This run has been undone",
      true,
    ],
    [
      "some successes undone",
      [entry(2, RULE, "10:15:31", "success", true), entry(1, RULE, "10:15:30")],
      "Undo",
      false,
      "Undo all operations from this run",
      false,
    ],
  ])("%s: button %s, disabled %s, tooltip %s, pill %s", async (_, entries, label, disabled, tooltip, pill) => {
    logs = entries;
    render(<ActivityLogPage />);
    await settle();
    const button = screen.getByRole("button", { name: UNDO_NAME });
    expect(button).toHaveTextContent(new RegExp(`^${label}$`));
    expect(button.hasAttribute("disabled")).toBe(disabled);
    expect(button).toHaveAttribute("title", tooltip);
    expect(screen.queryAllByText("Undone").filter((el) => el.tagName === "SPAN")).toHaveLength(pill ? 1 : 0);
  });

  it("opens and closes a run's table by its header; undone rows are faded and struck through", async () => {
    logs = [
      entry(3, RULE, "10:15:32", "success", true, "groupby"),
      entry(2, RULE, "10:15:31", "error", false, "copy"),
      entry(1, RULE, "10:15:30"),
    ];
    logs[0].file_path = "C:\\Users\\u\\photo.jpg";
    render(<ActivityLogPage />);
    await settle();
    expect(screen.queryByRole("table")).toBeNull();
    fireEvent.click(screen.getByText("Rule Execution"));
    const table = screen.getByRole("table");
    expect(within(table).getAllByRole("columnheader").map((th) => th.textContent)).toEqual([
      "Status",
      "File",
      "Action",
      "Time",
    ]);
    const rows = within(table).getAllByRole("row").slice(1);
    const cells = rows.map((row) => within(row).getAllByRole("cell"));
    expect(cells.map((c) => c[0].textContent)).toEqual(["Success (Undone)", "Error", "Success"]);
    expect(cells.map((c) => c[2].textContent)).toEqual(["Groupby", "Copy", "Move"]);
    expect(cells[0][1].firstElementChild).toHaveTextContent(/^photo\.jpg$/);
    expect(cells[0][1].firstElementChild).toHaveAttribute("title", "C:\\Users\\u\\photo.jpg");
    expect(cells[2][1].firstElementChild).toHaveTextContent(/^report-1\.pdf$/);
    expect(cells[2][1].lastElementChild).toHaveTextContent("/home/u/inbox/report-1.pdf");
    expect(cells[0][3]).toHaveTextContent(new Date(Date.UTC(2024, 11, 13, 10, 15, 32)).toLocaleTimeString());
    expect(rows.map((row) => row.dataset.undone)).toEqual(["true", "false", "false"]);
    expect(cells[0][0].firstElementChild).toHaveClass("line-through");
    expect(cells[1][0].firstElementChild).not.toHaveClass("line-through");

    fireEvent.click(screen.getByText("Rule Execution"));
    expect(screen.queryByRole("table")).toBeNull();
  });

  it("a run header is a button: Enter and Space open and close the run and it tells its state", async () => {
    // The keyboard is driven on real timers; nothing here waits for the poll.
    vi.useRealTimers();
    logs = [entry(2, RULE, "10:15:31"), entry(1, RULE, "10:15:30")];
    const user = userEvent.setup({ delay: null });
    render(<ActivityLogPage />);
    await settle();
    const header = screen.getByRole("button", { name: /^Rule Execution/ });
    expect(header).toHaveAttribute("aria-expanded", "false");
    expect(header).not.toContainElement(undoButton(`${RULE}-2024-12-13T10:15:31+00:00`));

    header.focus();
    for (const [key, open] of [
      ["{Enter}", true],
      ["{Enter}", false],
      [" ", true],
      [" ", false],
    ] as const) {
      await user.keyboard(key);
      expect(header).toHaveAttribute("aria-expanded", String(open));
      expect(screen.queryByRole("table") !== null).toBe(open);
      if (open) expect(header).toHaveAttribute("aria-controls", screen.getByRole("table").parentElement!.id);
    }
    // Tab goes from the header to its undo button, and pressing that does not open the run.
    await user.tab();
    expect(document.activeElement).toBe(undoButton(`${RULE}-2024-12-13T10:15:31+00:00`));
  });
});

describe("undo", () => {
  const runId = `${RULE}-2024-12-13T10:15:31+00:00`;

  beforeEach(() => {
    logs = [entry(2, RULE, "10:15:31"), entry(1, RULE, "10:15:30")];
  });

  it("sends the run id, shows the answer on the green strip for 5,000 ms and reloads", async () => {
    const reload = deferred<ActivityLogEntry[]>();
    bridge.handlers.undo_run = () => "Successfully undid 2 operations";
    render(<ActivityLogPage />);
    await settle();
    bridge.handlers.get_activity_log = () => reload.promise;
    fireEvent.click(undoButton(runId));
    await settle();
    expect(bridge.callsOf("undo_run")).toEqual([{ name: "undo_run", args: { runId } }]);
    expect(screen.getByRole("status")).toHaveTextContent(/^✓ Successfully undid 2 operations$/);
    expect(screen.getByRole("status")).toHaveClass("bg-green-50");
    // The button stays busy until the refreshed list is in.
    expect(undoButton(runId)).toHaveTextContent("Undoing...");
    expect(undoButton(runId)).toBeDisabled();
    expect(screen.queryByRole("table")).toBeNull();
    reload.resolve(logs.map((e) => ({ ...e, is_undone: true })));
    await settle();
    expect(undoButton(runId)).toHaveTextContent(/^Undone$/);
    await advance(4_999);
    expect(screen.getByRole("status")).toBeInTheDocument();
    await advance(1);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("shows an answer that reports errors on the red strip", async () => {
    const answer =
      "Undid 1 operations with 1 errors. Errors: Cannot undo move: files not in expected state for /home/u/inbox/report-1.pdf";
    bridge.handlers.undo_run = () => answer;
    render(<ActivityLogPage />);
    await settle();
    fireEvent.click(undoButton(runId));
    await settle();
    expect(screen.getByRole("status")).toHaveTextContent(`✗ ${answer}`);
    expect(screen.getByRole("status")).toHaveClass("bg-red-50");
    expect(bridge.callsOf("get_activity_log")).toHaveLength(2);
  });

  it("shows a failed call as Failed to undo operations, without a reload", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.handlers.undo_run = () => {
      throw "Invalid run ID format";
    };
    render(<ActivityLogPage />);
    await settle();
    fireEvent.click(undoButton(runId));
    await settle();
    expect(screen.getByRole("status")).toHaveTextContent(/^✗ Failed to undo operations$/);
    expect(error).toHaveBeenCalledWith("Failed to undo:", "Invalid run ID format");
    expect(bridge.callsOf("get_activity_log")).toHaveLength(1);
    expect(undoButton(runId)).toHaveTextContent(/^Undo$/);
    expect(undoButton(runId)).toBeEnabled();
    await advance(5_000);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("clears a later result when an earlier undo's timer fires", async () => {
    logs = [entry(3, null, "10:15:50"), ...logs];
    bridge.handlers.undo_run = ({ runId: id }) => `Successfully undid 1 operations for ${String(id)}`;
    render(<ActivityLogPage />);
    await settle();
    fireEvent.click(undoButton(runId));
    await settle();
    await advance(3_000);
    fireEvent.click(undoButton("manual-2024-12-13T10:15:50+00:00"));
    await settle();
    const strip = within(runCard("manual-2024-12-13T10:15:50+00:00")).getByRole("status");
    expect(strip).toHaveTextContent("for manual-");
    expect(screen.getAllByRole("status")).toHaveLength(1);
    await advance(2_000);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("does not open or close the run when the button is pressed", async () => {
    bridge.handlers.undo_run = () => "Successfully undid 2 operations";
    render(<ActivityLogPage />);
    await settle();
    fireEvent.click(undoButton(runId));
    await settle();
    expect(screen.queryByRole("table")).toBeNull();
  });
});
