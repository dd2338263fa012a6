#include "app/own_results.hpp"

namespace dovrel::app {

void OwnResults::remember(const std::filesystem::path& path) {
    const std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    latest_.insert_or_assign(path.native(), now);
    order_.emplace_back(now, path.native());
}

bool OwnResults::is_own(const watcher::FileEvent& event) {
    const std::lock_guard lock(mutex_);
    while (!order_.empty() && order_.front().first + window_ < event.noticed) {
        const auto& [produced, path] = order_.front();
        const auto latest = latest_.find(path);
        if (latest != latest_.end() && latest->second == produced)
            latest_.erase(latest);
        order_.pop_front();
    }
    const auto found = latest_.find(event.path.native());
    if (found == latest_.end())
        return false;
    const auto produced = found->second;
    // The watcher may notice a change a moment before the program has remembered it (a copy
    // is reported at its close, before the copy call returns), so the window lies on both
    // sides.
    return event.noticed <= produced + window_ && produced <= event.noticed + window_;
}

}  // namespace dovrel::app
