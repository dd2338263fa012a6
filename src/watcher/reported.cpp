#include "watcher/reported.hpp"

namespace dovrel::watcher::detail {

void Reported::remember(const std::vector<std::filesystem::path>& paths,
                        WallClock::time_point now) {
    for (const auto& path : paths) {
        latest_.insert_or_assign(path.native(), now);
        order_.emplace_back(now, path.native());
    }
    const auto oldest_asked = changed_since();
    while (!order_.empty() && order_.front().first < oldest_asked) {
        const auto& [at, path] = order_.front();
        const auto latest = latest_.find(path);
        if (latest != latest_.end() && latest->second == at)
            latest_.erase(latest);
        order_.pop_front();
    }
}

bool Reported::reported_after(const std::string& path, WallClock::time_point changed) const {
    const auto found = latest_.find(path);
    return found != latest_.end() && found->second >= changed;
}

}  // namespace dovrel::watcher::detail
