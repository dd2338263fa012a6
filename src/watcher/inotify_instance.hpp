#pragma once
// The notifier's side of the kernel: the inotify instance (its watches and its queue of
// notifications), the signal that wakes the notifier's reading thread, and that thread's wait
// for either, or for a file system to come or go. The one caller of inotify's system calls;
// it keeps no account of the watches (the notifier's tables do). Not for use outside the
// watcher module.
//
// Threading contract: the descriptors are made once and never change, so every member may be
// called from any thread, also at once; the notifier keeps the order that matters (watches
// set and ended under its lock, the reads and the wait on its reading thread alone).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "util/unique_fd.hpp"
#include "watcher/inotify_events.hpp"
#include "watcher/watch_error.hpp"

namespace dovrel::watcher::detail {

// What one read of the queue gave.
struct ReadBatch {
    std::vector<RawEvent> events;
    std::size_t bytes = 0;  // the bytes read
    // The read left room for another event of the longest name: the queue was empty after it.
    bool emptied = false;
};

// What the reading thread's wait came to (more than one may hold).
struct Woken {
    bool signalled = false;       // the wake-up signal was given (and is taken back)
    bool mounts_changed = false;  // a file system came or went
};

class InotifyInstance {
  public:
    // A new instance and wake-up signal, closed on exec. Fails with Io and the system's text
    // when the system gives no inotify instance, with Generic kNoWakeupSignal when it gives no
    // wake-up signal.
    [[nodiscard]] static std::expected<InotifyInstance, WatchError> open();

    // The watch of `path` as `mask` asks (the system gives the one watch of that folder or
    // file again, its mask replaced, or added to with IN_MASK_ADD); fails with the system's
    // error number.
    [[nodiscard]] std::expected<int, int> add_watch(const std::string& path,
                                                    std::uint32_t mask) const;
    // Ends watch `wd`; one that the system ended already is no fault.
    void remove_watch(int wd) const;

    // One read of the queued notifications through `buffer`; fails with the system's error
    // number, EAGAIN when none is queued.
    [[nodiscard]] std::expected<ReadBatch, int> read(std::span<char> buffer) const;
    // The bytes of notifications the system holds for the next reads (0 when it cannot say).
    [[nodiscard]] std::uint64_t queued_bytes() const;

    // Gives the wake-up signal: the wait under way, or the next one, returns.
    void wake() const;
    // Waits until notifications are queued, the wake-up signal is given, or `mounts` (from
    // open_mount_table; not looked at when invalid) tells that a file system came or went, or
    // `timeout_ms` passed (-1: no limit). Fails with the system's error number (EINTR when a
    // signal cut the wait short).
    [[nodiscard]] std::expected<Woken, int> wait(int timeout_ms,
                                                 const util::UniqueFd& mounts) const;

  private:
    InotifyInstance(util::UniqueFd inotify, util::UniqueFd wake)
        : inotify_(std::move(inotify)), wake_(std::move(wake)) {}

    util::UniqueFd inotify_;
    util::UniqueFd wake_;
};

// The mount table, opened so that a wait sees each file system that comes or goes from now
// on; invalid when it cannot be opened (no file system is then seen to come or go).
[[nodiscard]] util::UniqueFd open_mount_table();

}  // namespace dovrel::watcher::detail
