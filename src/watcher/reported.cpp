#include "watcher/reported.hpp"

namespace dovrel::watcher::detail {

void Reported::drained(WallClock::time_point at) {
    drained_at_ = at;
    forget_unaskable();
}

void Reported::remember(const std::vector<std::filesystem::path>& paths,
                        WallClock::time_point now) {
    for (const auto& path : paths) {
        latest_.insert_or_assign(path.native(), now);
        order_.emplace_back(now, path.native());
    }
    forget_unaskable();
}

void Reported::forget_unaskable() {
    const auto oldest_asked = changed_since();
    bool forgot = false;
    while (!order_.empty() && order_.front().first < oldest_asked) {
        const auto& [at, path] = order_.front();
        const auto latest = latest_.find(path);
        if (latest != latest_.end() && latest->second == at)
            latest_.erase(latest);
        order_.pop_front();
        forgot = true;
    }
    if (forgot && order_.empty()) {
        // The buckets and blocks of a burst go back too, not only its entries.
        std::unordered_map<std::string, WallClock::time_point>().swap(latest_);
        std::deque<std::pair<WallClock::time_point, std::string>>().swap(order_);
    }
}

std::optional<Reported::WallClock::time_point> Reported::forget_due() const {
    if (order_.empty())
        return std::nullopt;
    return order_.front().first + 2 * kMargin;
}

bool Reported::reported_after(const std::string& path, WallClock::time_point changed) const {
    const auto found = latest_.find(path);
    return found != latest_.end() && found->second >= changed;
}

}  // namespace dovrel::watcher::detail
