#pragma once
// How long the notifier's reading thread may wait for the system before it has something of
// its own to do: a rename's first half held, the next file due to be reported, the next look
// at the drained queue. Not for use outside the watcher module.
//
// Pure: any thread.

#include <chrono>
#include <optional>

namespace dovrel::watcher::detail {

// A file due to be reported that waits for notifications still to be read is looked at again
// after this long.
inline constexpr int kUnsettledCheckMs = 50;

// What the reading thread has coming, each when there is one.
struct Upcoming {
    // The first half of a rename held is taken as a move out (RenamePairing::due).
    std::optional<std::chrono::steady_clock::time_point> half_expires{};
    // The next file is due to be reported (FileStates::next_done).
    std::optional<std::chrono::steady_clock::time_point> next_done{};
    // A look at the drained queue lets what a recovery remembers of a burst go
    // (Reported::forget_due).
    std::optional<std::chrono::system_clock::time_point> forget{};
};

// The wait as poll takes it, in milliseconds (-1: no limit): until the soonest of what is
// coming, one millisecond past the whole milliseconds to it, so that the thread never wakes
// before it; a file already due is looked at again after kUnsettledCheckMs.
[[nodiscard]] int wait_timeout_ms(const Upcoming& upcoming,
                                  std::chrono::steady_clock::time_point now,
                                  std::chrono::system_clock::time_point wall_now);

}  // namespace dovrel::watcher::detail
