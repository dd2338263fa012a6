#include "app/own_results.hpp"

namespace dovrel::app {

void OwnResults::remember(const std::filesystem::path& path) {
    const std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    latest_.insert_or_assign(path.native(), now);
    order_.emplace_back(now, path.native());
}

std::size_t OwnResults::forget_before(Clock::time_point noticed) {
    const std::lock_guard lock(mutex_);
    return forget_locked(noticed);
}

std::size_t OwnResults::forget_locked(Clock::time_point noticed) {
    const std::size_t before = latest_.size();
    bool popped = false;
    while (!order_.empty() && order_.front().first + window_ < noticed) {
        popped = true;
        const auto& [produced, path] = order_.front();
        const auto latest = latest_.find(path);
        if (latest != latest_.end() && latest->second == produced)
            latest_.erase(latest);
        order_.pop_front();
    }
    if (popped && order_.empty()) {
        // Give the buckets and blocks back too, not only the entries.
        std::unordered_map<std::string, Clock::time_point>().swap(latest_);
        std::deque<std::pair<Clock::time_point, std::string>>().swap(order_);
    }
    return before - latest_.size();
}

bool OwnResults::is_own(const watcher::FileEvent& event) {
    const std::lock_guard lock(mutex_);
    forget_locked(event.noticed);
    const auto found = latest_.find(event.path);
    if (found == latest_.end())
        return false;
    const auto produced = found->second;
    // The watcher may notice a change a moment before the program has remembered it (a copy
    // is reported at its close, before the copy call returns), so the window lies on both
    // sides.
    return event.noticed <= produced + window_ && produced <= event.noticed + window_;
}

}  // namespace dovrel::app
