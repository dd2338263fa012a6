// The records the back end sends and reads, as its JSON forms give them. The page holds every
// record exactly as it arrived: no field is converted, added or dropped.

export type StringOperator = "Is" | "IsNot" | "Contains" | "StartsWith" | "EndsWith";
export type LogicalOperator = "And" | "Or" | "Not";
export type NumericOperator =
  | "Equals"
  | "GreaterThan"
  | "LessThan"
  | { Between: { min: number; max: number } };
export type DateOperator = "Before" | "After" | "Within";
export type DateReference = { Absolute: string } | { Relative: { days: number } };

export type Condition =
  | { FileExtension: { operator: StringOperator; value: string } }
  | { FileName: { operator: StringOperator; pattern: string } }
  | { FileSize: { operator: NumericOperator; bytes: number } }
  | { DateModified: { operator: DateOperator; reference: DateReference } };

export interface ConditionGroup {
  operator: LogicalOperator;
  conditions: Condition[];
  nested_groups: ConditionGroup[];
}

export type GroupStrategy = "Extension" | "Alphabetical" | { Date: { format: string } };

export type Action =
  | "Delete"
  | { Move: { destination: string } }
  | { Copy: { destination: string } }
  | { Rename: { pattern: string } }
  | { GroupBy: { strategy: GroupStrategy } };

export interface Rule {
  id: string;
  folder_id: string;
  name: string;
  enabled: boolean;
  priority: number;
  conditions: ConditionGroup;
  actions: Action[];
  created_at: string;
  modified_at: string;
}

export interface WatchedFolder {
  id: string;
  path: string;
  enabled: boolean;
}

export interface ActivityLogEntry {
  id: number;
  rule_id: string | null;
  file_path: string;
  action_type: string;
  result: string;
  details: string | null;
  timestamp: string;
  is_undone: boolean;
}

// The back end's commands: each name with its argument object and its answer.
export interface Commands {
  get_watched_folders: { args: Record<string, never>; answer: WatchedFolder[] };
  add_watched_folder: { args: { path: string }; answer: string };
  remove_watched_folder: { args: { path: string }; answer: string };
  set_folder_watching_state: { args: { path: string; enabled: boolean }; answer: null };
  get_rules: { args: Record<string, never>; answer: Rule[] };
  save_rule: { args: { ruleJson: string }; answer: string };
  delete_rule: { args: { id: string }; answer: null };
  test_rule: { args: { ruleJson: string }; answer: string[] };
  run_rules_on_folder: { args: { folderPath: string }; answer: string };
  get_activity_log: { args: Record<string, never>; answer: ActivityLogEntry[] };
  count_processed_today: { args: { folderPath: string }; answer: number };
  clear_activity_logs: { args: Record<string, never>; answer: null };
  undo_run: { args: { runId: string }; answer: string };
}

export type CommandName = keyof Commands;
