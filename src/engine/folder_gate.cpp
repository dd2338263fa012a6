/*
 * Keeps, under one mutex, a count of the passes held for each folder. enter refuses a paused
 * folder and adds one to its count. Each released pass takes one away and wakes the waiters. pause
 * marks the folder, then sleeps until the folder's entry is gone.
 */
#include "engine/folder_gate.hpp"

#include <utility>

namespace dovrel::engine {

FolderGate::Pass::Pass(Pass&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr)), folder_(std::move(other.folder_)) {}

FolderGate::Pass& FolderGate::Pass::operator=(Pass&& other) noexcept {
    if (this != &other) {
        release();
        gate_ = std::exchange(other.gate_, nullptr);
        folder_ = std::move(other.folder_);
    }
    return *this;
}

FolderGate::Pass::~Pass() {
    release();
}

void FolderGate::Pass::release() {
    if (gate_ == nullptr)
        return;
    {
        const std::scoped_lock lock(gate_->mutex_);
        const auto held = gate_->held_.find(folder_);
        // The entry is erased when its count reaches zero, not kept at zero, because pause waits
        // for the folder to be absent from held_.
        if (held != gate_->held_.end() && --held->second == 0)
            gate_->held_.erase(held);
    }
    // The notification comes after the lock is dropped, and each pausing thread rechecks only its
    // own folder.
    gate_->released_.notify_all();
    gate_ = nullptr;
}

std::optional<FolderGate::Pass> FolderGate::enter(const std::string& folder) {
    const std::scoped_lock lock(mutex_);
    if (paused_.contains(folder))
        return std::nullopt;
    ++held_[folder];
    return Pass(*this, folder);
}

bool FolderGate::paused(const std::string& folder) const {
    const std::scoped_lock lock(mutex_);
    return paused_.contains(folder);
}

void FolderGate::pause(const std::string& folder) {
    std::unique_lock lock(mutex_);
    paused_.insert(folder);
    released_.wait(lock, [&] { return !held_.contains(folder); });
}

void FolderGate::resume(const std::string& folder) {
    const std::scoped_lock lock(mutex_);
    paused_.erase(folder);
}

}  // namespace dovrel::engine
