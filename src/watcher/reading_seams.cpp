/*
 * The reading thread's side of the test seams: each call takes its seam's lock, updates the shared
 * state and wakes the test thread's wait on the other side.
 */
#include "watcher/reading_seams.hpp"

namespace dovrel::watcher::detail {

std::optional<LossSeam::Request> LossSeam::pending() {
    const std::lock_guard lock(mutex_);
    return pending_;
}

void LossSeam::answered() {
    const std::lock_guard lock(mutex_);
    pending_.reset();
    answered_.notify_all();
}

void LossSeam::stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    pending_.reset();
    answered_.notify_all();
}

bool ReadGate::pass() {
    std::unique_lock lock(mutex_);
    waiting_ = true;
    // Announcing waiting_ lets allow return once no reads are left; the wait then ends only on
    // stop, reopening (nullopt) or new reads.
    changed_.notify_all();
    changed_.wait(lock, [&] { return stopped_ || !left_ || *left_ > 0; });
    waiting_ = false;
    return !stopped_;
}

void ReadGate::took() {
    const std::lock_guard lock(mutex_);
    // No-op while open (nullopt) or already at zero, so the count never wraps below zero.
    if (left_ && *left_ > 0)
        --*left_;
}

void ReadGate::stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
}

}  // namespace dovrel::watcher::detail
