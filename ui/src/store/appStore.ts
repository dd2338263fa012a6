// The page-wide store: the watched folders and the rules, exactly as the back end last sent
// them, and the eight actions that load and change them; beside them, each folder's count of
// files processed today and the action that reads it. Views read the lists from here and
// change them only through the actions; the back end holds all data, so the store starts
// empty on every page load and is never reset. The store is also the views' one road to the
// back end: the calls that only one view makes (trying a rule, reading the activity log,
// undoing a run, clearing the log) are actions too, which change no state.

import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { invokeCommand } from "../bridge";
import type { ActivityLogEntry, Rule, WatchedFolder } from "../types";

export interface AppState {
  folders: WatchedFolder[];
  rules: Rule[];
  // True from the start of `loadFolders` until it ends; no view shows it.
  isLoading: boolean;
  // By folder path: the number of files processed today that the back end last answered.
  processedToday: Record<string, number>;

  // The two loaders never fail towards their caller: they log and keep their list.
  loadFolders: () => Promise<void>;
  loadRules: () => Promise<void>;
  // The other six log, then reject with the same error so that the caller can report it.
  saveRule: (rule: Rule) => Promise<void>;
  deleteRule: (id: string) => Promise<void>;
  addFolder: (path: string) => Promise<void>;
  removeFolder: (path: string) => Promise<void>;
  toggleFolder: (path: string, enabled: boolean) => Promise<void>;
  runRulesOnFolder: (path: string) => Promise<string>;
  // Never fails towards its caller: logs and keeps the count it had.
  loadProcessedToday: (path: string) => Promise<void>;

  // Calls of one view each. They change no state and log nothing: each ends with the back
  // end's answer or rejects with its error text, and the view that asked reports a failure.
  // The names of the files in the rule's folder that the rule would act on.
  testRule: (rule: Rule) => Promise<string[]>;
  loadActivityLog: () => Promise<ActivityLogEntry[]>;
  // The back end's summary text; a partly failed undo is a successful call.
  undoRun: (runId: string) => Promise<string>;
  clearActivityLog: () => Promise<void>;
}

// Answers to calls that run at the same time can arrive in any order. Each fetch of a list
// takes a ticket; an answer is applied only when no later fetch of that list has been applied
// already, so a slow old answer never overwrites a newer one.
function latestWins() {
  let issued = 0;
  let applied = 0;
  return async <T>(fetch: () => Promise<T>, apply: (answer: T) => void): Promise<void> => {
    const ticket = ++issued;
    const answer = await fetch();
    if (ticket > applied) {
      applied = ticket;
      apply(answer);
    }
  };
}

// Logs the failure with its fixed text, then passes the same error on.
async function loggedAs<T>(text: string, work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    console.error(text, error);
    throw error;
  }
}

// The page's first folder load when the page's entry has started it before React draws
// anything, and no caller of `loadFolders` has taken it up yet.
let startedLoad: Promise<void> | null = null;

export const appStore = createStore<AppState>()((set) => {
  const folderFetch = latestWins();
  const ruleFetch = latestWins();
  const countFetches = new Map<string, ReturnType<typeof latestWins>>();
  const countFetch = (path: string) => {
    let fetch = countFetches.get(path);
    if (!fetch) countFetches.set(path, (fetch = latestWins()));
    return fetch;
  };

  const reloadFolders = () =>
    folderFetch(
      () => invokeCommand("get_watched_folders"),
      (folders) => set({ folders }),
    );
  const fetchFolders = async () => {
    set({ isLoading: true });
    try {
      await reloadFolders();
    } catch (error) {
      console.error("Failed to load folders", error);
    } finally {
      set({ isLoading: false });
    }
  };
  const reloadRules = () =>
    ruleFetch(
      () => invokeCommand("get_rules"),
      (rules) => set({ rules }),
    );

  return {
    folders: [],
    rules: [],
    isLoading: false,
    processedToday: {},

    loadFolders: () => {
      // A load the page's entry started is taken up once, by the first caller after it.
      const started = startedLoad;
      startedLoad = null;
      return started ?? fetchFolders();
    },

    loadRules: async () => {
      try {
        await reloadRules();
      } catch (error) {
        console.error("Failed to load rules", error);
      }
    },

    saveRule: (rule) =>
      loggedAs("Failed to save rule", async () => {
        await invokeCommand("save_rule", { ruleJson: JSON.stringify(rule) });
        await reloadRules();
      }),

    deleteRule: (id) =>
      loggedAs("Failed to delete rule", async () => {
        await invokeCommand("delete_rule", { id });
        await reloadRules();
      }),

    addFolder: (path) =>
      loggedAs("Failed to add folder", async () => {
        await invokeCommand("add_watched_folder", { path });
        await reloadFolders();
      }),

    removeFolder: (path) =>
      loggedAs("Failed to remove folder", async () => {
        await invokeCommand("remove_watched_folder", { path });
        await reloadFolders();
      }),

    // Flips the flag in place of a reload, on the list current when the answer arrives.
    toggleFolder: (path, enabled) =>
      loggedAs("Failed to toggle folder", async () => {
        await invokeCommand("set_folder_watching_state", { path, enabled });
        set((state) => ({
          folders: state.folders.map((f) => (f.path === path ? { ...f, enabled } : f)),
        }));
      }),

    runRulesOnFolder: async (path) => {
      try {
        return await invokeCommand("run_rules_on_folder", { folderPath: path });
      } catch (error) {
        console.error(error);
        throw error;
      }
    },

    loadProcessedToday: async (path) => {
      try {
        await countFetch(path)(
          () => invokeCommand("count_processed_today", { folderPath: path }),
          (count) => set((state) => ({ processedToday: { ...state.processedToday, [path]: count } })),
        );
      } catch (error) {
        console.error("Failed to count today's files", error);
      }
    },

    testRule: (rule) => invokeCommand("test_rule", { ruleJson: JSON.stringify(rule) }),

    loadActivityLog: () => invokeCommand("get_activity_log"),

    undoRun: (runId) => invokeCommand("undo_run", { runId }),

    clearActivityLog: async () => {
      await invokeCommand("clear_activity_logs");
    },
  };
});

// Starts the page's first folder load at once, so that the page's first call of the back end
// does not wait for React's first render. The next `loadFolders` (the root's, when it is first
// shown) takes up this load instead of asking again; every later one asks anew. Calling it
// again before that makes no second request.
export function startFolderLoad(): void {
  startedLoad = appStore.getState().loadFolders();
}

// Reads the store in a view: whole, or through a selector (the view redraws when the
// selector's value changes by identity).
export function useAppStore(): AppState;
export function useAppStore<T>(selector: (state: AppState) => T): T;
export function useAppStore<T>(selector?: (state: AppState) => T): T | AppState {
  return useStore(appStore, selector ?? ((state: AppState) => state as T));
}
