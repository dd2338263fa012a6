-- Rules table
CREATE TABLE IF NOT EXISTS rules (
    id TEXT PRIMARY KEY,
    folder_id TEXT NOT NULL,
    name TEXT NOT NULL,
    enabled BOOLEAN NOT NULL DEFAULT 1,
    priority INTEGER NOT NULL DEFAULT 0,
    conditions TEXT NOT NULL,  -- JSON
    actions TEXT NOT NULL,     -- JSON
    created_at TEXT NOT NULL,
    modified_at TEXT NOT NULL
);

-- Watched folders
CREATE TABLE IF NOT EXISTS watched_folders (
    id TEXT PRIMARY KEY,
    path TEXT NOT NULL UNIQUE,
    mode TEXT NOT NULL,  -- 'realtime', 'scheduled', 'manual'
    schedule_interval TEXT,  -- JSON, nullable
    enabled BOOLEAN NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL
);

-- Activity log
CREATE TABLE IF NOT EXISTS activity_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    rule_id TEXT,
    file_path TEXT NOT NULL,
    action_type TEXT NOT NULL,  -- 'move', 'copy', 'rename', 'delete'
    result TEXT NOT NULL,  -- 'success', 'skipped', 'error'
    details TEXT,  -- JSON with before/after paths, error messages, etc.
    timestamp TEXT NOT NULL,
    FOREIGN KEY (rule_id) REFERENCES rules(id) ON DELETE SET NULL
);
