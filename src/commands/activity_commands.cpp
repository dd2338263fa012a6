#include "commands/activity_commands.hpp"

#include <utility>

#include "storage/activity_table.hpp"

namespace dovrel::commands {

std::expected<std::vector<model::ActivityLogEntry>, std::string> get_activity_log(
    const storage::DbPool& pool) {
    auto entries = storage::recent_activity(pool);
    if (!entries)
        return std::unexpected(std::move(entries.error().message));
    return std::move(*entries);
}

std::expected<void, std::string> clear_activity_logs(const storage::DbPool& pool) {
    if (auto cleared = storage::clear_activity(pool); !cleared)
        return std::unexpected(std::move(cleared.error().message));
    return {};
}

}  // namespace dovrel::commands
