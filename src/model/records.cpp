/*
 * Serializes watched-folder and activity-log records as compact JSON appended to a caller's
 * string. Each object writer emits its keys in a fixed order, placing the separators itself and
 * passing every text through write_json_string. The list writers reuse the object writers through
 * one generic array helper, so an element looks the same alone or inside a list.
 */
#include "model/records.hpp"

#include "model/json_text.hpp"

namespace dovrel::model {

namespace {

// An absent optional is written as the literal null rather than dropping its key, so every object
// carries the same set of keys.
void write_optional_text(const std::optional<std::string>& text, std::string& out) {
    if (text)
        write_json_string(*text, out);
    else
        out += "null";
}

void write_bool(bool value, std::string& out) {
    out += value ? "true" : "false";
}

template <class T, class Write>
void write_list(const std::vector<T>& items, std::string& out, Write write) {
    out.push_back('[');
    // A comma goes before every element except the first, so three items give "[a,b,c]" and an
    // empty vector gives "[]".
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        write(items[i], out);
    }
    out.push_back(']');
}

}  // namespace

void write_watched_folder(const WatchedFolder& folder, std::string& out) {
    out += "{\"id\":";
    write_json_string(folder.id, out);
    out += ",\"path\":";
    write_json_string(folder.path, out);
    out += ",\"enabled\":";
    write_bool(folder.enabled, out);
    out.push_back('}');
}

void write_activity_log_entry(const ActivityLogEntry& entry, std::string& out) {
    out += "{\"id\":";
    // The numeric id is written bare, not quoted, through std::to_string, so 42 appears as 42 and
    // a negative id keeps its minus sign.
    out += std::to_string(entry.id);
    out += ",\"rule_id\":";
    write_optional_text(entry.rule_id, out);
    out += ",\"file_path\":";
    write_json_string(entry.file_path, out);
    out += ",\"action_type\":";
    write_json_string(entry.action_type, out);
    out += ",\"result\":";
    write_json_string(entry.result, out);
    out += ",\"details\":";
    write_optional_text(entry.details, out);
    out += ",\"timestamp\":";
    write_json_string(entry.timestamp, out);
    out += ",\"is_undone\":";
    write_bool(entry.is_undone, out);
    out.push_back('}');
}

void write_watched_folder_list(const std::vector<WatchedFolder>& folders, std::string& out) {
    write_list(folders, out, write_watched_folder);
}

void write_activity_log_list(const std::vector<ActivityLogEntry>& entries, std::string& out) {
    write_list(entries, out, write_activity_log_entry);
}

}  // namespace dovrel::model
