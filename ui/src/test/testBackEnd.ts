// For view tests under jsdom, where the program's window is not there: a small back end behind
// `window.__DOVREL__` that keeps folders and rules in memory, answers the dialog operations
// from a script, records every call, and can hold a command's answer until the test lets it go.

import { installBridge } from "./fakeBridge";
import type { Rule, WatchedFolder } from "../types";

interface Call {
  name: string;
  args: Record<string, unknown>;
}

type Answer = (args: Record<string, unknown>) => unknown;

export class TestBackEnd {
  folders: WatchedFolder[] = [];
  rules: Rule[] = [];
  calls: Call[] = [];
  messages: string[] = [];
  // Scripted answers of the folder chooser and the yes/no question, taken in order.
  chosenFolders: (string | null)[] = [];
  answers: boolean[] = [];
  testMatches: string[] = [];
  // Today's count of processed files by folder path; a folder not named here has none.
  processedToday: Record<string, number> = {};
  private failures = new Map<string, string>();
  private holds = new Map<string, Promise<void>>();

  install(): this {
    installBridge((name, args) => this.invoke(name, args ?? {}));
    return this;
  }

  // The next calls of `name` fail with `error` (until `succeed`).
  fail(name: string, error: string): void {
    this.failures.set(name, error);
  }

  succeed(name: string): void {
    this.failures.delete(name);
  }

  // Calls of `name` wait until the returned function is called.
  hold(name: string): () => void {
    let release!: () => void;
    this.holds.set(name, new Promise<void>((resolve) => (release = resolve)));
    return () => {
      this.holds.delete(name);
      release();
    };
  }

  callsOf(name: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  }

  private async invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ name, args });
    await this.holds.get(name);
    const failure = this.failures.get(name);
    if (failure !== undefined) throw failure;
    const answer = this.handlers[name];
    if (!answer) throw `unknown command ${name}`;
    return answer(args);
  }

  private handlers: Record<string, Answer> = {
    get_watched_folders: () => this.folders.map((f) => ({ ...f })),
    add_watched_folder: ({ path }) => {
      if (this.folders.some((f) => f.path === path)) throw "UNIQUE constraint failed: watched_folders.path";
      this.folders.push({ id: `id-${this.folders.length}`, path: String(path), enabled: true });
      return "Folder added";
    },
    remove_watched_folder: ({ path }) => {
      this.folders = this.folders.filter((f) => f.path !== path);
      return "Folder removed";
    },
    set_folder_watching_state: ({ path, enabled }) => {
      this.folders = this.folders.map((f) => (f.path === path ? { ...f, enabled: Boolean(enabled) } : f));
      return null;
    },
    get_rules: () => this.rules.map((r) => structuredClone(r)),
    save_rule: ({ ruleJson }) => {
      const rule = JSON.parse(String(ruleJson)) as Rule;
      const at = this.rules.findIndex((r) => r.id === rule.id);
      if (at >= 0) this.rules[at] = rule;
      else this.rules.push(rule);
      return "Rule saved";
    },
    delete_rule: ({ id }) => {
      this.rules = this.rules.filter((r) => r.id !== id);
      return null;
    },
    test_rule: () => [...this.testMatches],
    run_rules_on_folder: ({ folderPath }) => `Processed 0 files in ${String(folderPath)}`,
    count_processed_today: ({ folderPath }) => this.processedToday[String(folderPath)] ?? 0,
    "plugin:dialog|open": () => this.chosenFolders.shift() ?? null,
    "plugin:dialog|ask": () => this.answers.shift() ?? false,
    "plugin:dialog|message": ({ message }) => {
      this.messages.push(String(message));
      return null;
    },
  };
}

// Radix's select reads pointer capture and scrolls its items into view, which jsdom lacks.
export function allowSelectsInJsdom(): void {
  const proto = Element.prototype as unknown as Record<string, unknown>;
  proto.hasPointerCapture ??= () => false;
  proto.setPointerCapture ??= () => undefined;
  proto.releasePointerCapture ??= () => undefined;
  proto.scrollIntoView ??= () => undefined;
}
