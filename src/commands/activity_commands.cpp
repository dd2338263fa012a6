/*
 * Thin wrappers that run the storage layer's activity-table queries on the pool and keep only each
 * storage error's message, so callers see failures as plain strings. count_processed_today first
 * turns the given instant into the bounds of its local day.
 */
#include "commands/activity_commands.hpp"

#include <utility>

#include "engine/local_time.hpp"
#include "storage/activity_table.hpp"

namespace dovrel::commands {

std::expected<std::vector<model::ActivityLogEntry>, std::string> get_activity_log(
    const storage::DbPool& pool) {
    auto entries = storage::recent_activity(pool);
    if (!entries)
        return std::unexpected(std::move(entries.error().message));
    return std::move(*entries);
}

std::expected<std::int64_t, std::string> count_processed_today(const storage::DbPool& pool,
                                                               std::string_view folder_path,
                                                               std::int64_t now) {
    // The local day that holds `now`; its start and end become the bounds of the count, each as a
    // DateTime with 0 as its second member.
    const auto today = engine::local_day_of(now);
    auto count = storage::count_processed_between(
        pool, folder_path, model::DateTime{today.start, 0}, model::DateTime{today.end, 0});
    if (!count)
        return std::unexpected(std::move(count.error().message));
    return *count;
}

std::expected<void, std::string> clear_activity_logs(const storage::DbPool& pool) {
    if (auto cleared = storage::clear_activity(pool); !cleared)
        return std::unexpected(std::move(cleared.error().message));
    return {};
}

}  // namespace dovrel::commands
