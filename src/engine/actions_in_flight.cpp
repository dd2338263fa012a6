/*
 * Counts, per row id, the live Holds that note it: hold raises each id's count, a Hold's release
 * lowers the counts and wakes every waiter, and wait_for sleeps on released_ until none of its ids
 * is counted.
 */
#include "engine/actions_in_flight.hpp"

#include <algorithm>
#include <utility>

namespace dovrel::engine {

ActionsInFlight::Hold::Hold(Hold&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), ids_(std::move(other.ids_)) {}

ActionsInFlight::Hold& ActionsInFlight::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        // The notes this Hold still carries are dropped first, so assigning over a live Hold never
        // leaves its ids counted.
        release();
        owner_ = std::exchange(other.owner_, nullptr);
        ids_ = std::move(other.ids_);
    }
    return *this;
}

ActionsInFlight::Hold::~Hold() {
    release();
}

void ActionsInFlight::Hold::release() {
    if (owner_ == nullptr)
        return;
    {
        const std::scoped_lock lock(owner_->mutex_);
        for (const std::int64_t id : ids_) {
            const auto held = owner_->held_.find(id);
            // An id noted by two Holds, or twice in one, stays held until its count comes back to
            // zero.
            if (held != owner_->held_.end() && --held->second == 0)
                owner_->held_.erase(held);
        }
    }
    owner_->released_.notify_all();
    owner_ = nullptr;
    ids_.clear();
}

ActionsInFlight::Hold ActionsInFlight::hold(std::vector<std::int64_t> ids) {
    {
        const std::scoped_lock lock(mutex_);
        for (const std::int64_t id : ids)
            ++held_[id];
    }
    return Hold(*this, std::move(ids));
}

bool ActionsInFlight::any_held_locked(std::span<const std::int64_t> ids) const {
    return std::any_of(ids.begin(), ids.end(), [&](std::int64_t id) { return held_.contains(id); });
}

bool ActionsInFlight::wait_for(std::span<const std::int64_t> ids) {
    std::unique_lock lock(mutex_);
    if (!any_held_locked(ids))
        return false;
    // The predicate is checked again on each wake, since one release may free only some of the
    // ids.
    released_.wait(lock, [&] { return !any_held_locked(ids); });
    return true;
}

}  // namespace dovrel::engine
