/*
 * Remembers when paths were reported so that a recovery does not report a file again, and drops
 * each memory once it falls before changed_since().
 */
#include "watcher/reported.hpp"

namespace dovrel::watcher::detail {

void Reported::drained(WallClock::time_point at) {
    drained_at_ = at;
    // A later drained moment can make older reports unaskable, so they are dropped at once.
    forget_unaskable();
}

void Reported::remember(const std::vector<std::string>& paths, WallClock::time_point now) {
    for (const auto& path : paths)
        reported_.remember(path, now);
    forget_unaskable();
}

void Reported::forget_unaskable() {
    reported_.forget_before(changed_since());
}

std::optional<Reported::WallClock::time_point> Reported::forget_due() const {
    const auto oldest = reported_.oldest();
    if (!oldest)
        return std::nullopt;
    // The next drop falls two margins after the oldest kept report.
    return *oldest + 2 * kMargin;
}

bool Reported::reported_after(const std::string& path, WallClock::time_point changed) const {
    const auto latest = reported_.latest(path);
    // A report at the same moment as the change counts as after it.
    return latest && *latest >= changed;
}

}  // namespace dovrel::watcher::detail
