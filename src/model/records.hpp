#pragma once
// The records that carry table rows to the page, and their JSON writers. Rows travel one
// way: row (storage/records.hpp reads it), record, JSON text. Pure functions, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dovrel::model {

// One row of `watched_folders`, texts as stored.
struct WatchedFolder {
    std::string id;
    std::string path;
    bool enabled = false;
    friend bool operator==(const WatchedFolder&, const WatchedFolder&) = default;
};

// One row of `activity_log`, texts as stored (the timestamp keeps its "+00:00").
struct ActivityLogEntry {
    std::int64_t id = 0;
    std::optional<std::string> rule_id;  // absent once the rule was deleted or saved again
    std::string file_path;
    std::string action_type;
    std::string result;
    std::optional<std::string> details;
    std::string timestamp;
    bool is_undone = false;
    friend bool operator==(const ActivityLogEntry&, const ActivityLogEntry&) = default;
};

// Append compact JSON: the keys in the records' field order, absent optionals as null.
void write_watched_folder(const WatchedFolder& folder, std::string& out);
void write_activity_log_entry(const ActivityLogEntry& entry, std::string& out);
// A JSON array of the objects in list order; "[]" when empty.
void write_watched_folder_list(const std::vector<WatchedFolder>& folders, std::string& out);
void write_activity_log_list(const std::vector<ActivityLogEntry>& entries, std::string& out);

}  // namespace dovrel::model
