#include "app/own_results.hpp"

namespace dovrel::app {

void OwnResults::remember(const std::filesystem::path& path) {
    const std::lock_guard lock(mutex_);
    produced_.remember(path.native(), Clock::now());
}

std::size_t OwnResults::forget_before(Clock::time_point noticed) {
    const std::lock_guard lock(mutex_);
    // What was produced more than the window before `noticed` cannot match any more.
    return produced_.forget_before(noticed - window_);
}

std::optional<OwnResults::Clock::time_point> OwnResults::newest() {
    const std::lock_guard lock(mutex_);
    return produced_.newest();
}

bool OwnResults::is_own(const watcher::FileEvent& event) {
    const std::lock_guard lock(mutex_);
    produced_.forget_before(event.noticed - window_);
    const auto produced = produced_.latest(event.path);
    if (!produced)
        return false;
    // The watcher may notice a change a moment before the program has remembered it (a copy
    // is reported at its close, before the copy call returns), so the window lies on both
    // sides.
    return event.noticed <= *produced + window_ && *produced <= event.noticed + window_;
}

}  // namespace dovrel::app
