/*
 * Tracks the phases of a recovery: begin starts the first look, listed raises the byte bound it
 * must be read past, and second_look starts the second look once that bound is reached.
 */
#include "watcher/recovery.hpp"

#include <algorithm>

namespace dovrel::watcher::detail {

Recovery::WallClock::time_point Recovery::begin(WallClock::time_point changed_since) {
    // Recoveries begun before the second look ends ask from the earliest moment: a begin from t=5
    // and then one from t=3 both ask from 3.
    since_ = phase_ == Phase::None ? changed_since : std::min(since_, changed_since);
    // Keeps a running first look's bound, so its listings stay awaited.
    if (phase_ != Phase::First)
        first_listed_until_ = 0;
    phase_ = Phase::First;
    return since_;
}

void Recovery::listed(std::uint64_t queued_until) {
    if (phase_ == Phase::First)
        first_listed_until_ = std::max(first_listed_until_, queued_until);
}

std::optional<Recovery::WallClock::time_point> Recovery::second_look(bool looking,
                                                                     std::uint64_t bytes_read) {
    if (looking)
        return std::nullopt;
    // A second look no longer walking is complete.
    if (phase_ == Phase::Second)
        phase_ = Phase::None;  // its steps are all walked
    // The second look waits until bytes_read reaches the highest listed bound, e.g. 4096 read
    // against 8192 listed gives none.
    if (phase_ != Phase::First || bytes_read < first_listed_until_)
        return std::nullopt;
    phase_ = Phase::Second;
    return since_;
}

}  // namespace dovrel::watcher::detail
