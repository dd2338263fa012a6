#pragma once
// ActionsInFlight: the activity-log rows whose actions are still being carried out, so that
// an undo waits for an action in hand (a long copy, a move) to finish before it reverses it,
// and never marks undone an entry whose result only appears afterwards.
//
// A row is noted before its transaction commits (storage::write_activities' before_commit),
// so any reader that sees the row either sees it noted or sees its action finished and its
// row put right.
//
// Threading contract: every member may be called from any thread at once; wait_for blocks
// the calling thread. A Hold is used by one thread and must not outlive its ActionsInFlight.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

namespace dovrel::engine {

class ActionsInFlight {
  public:
    // The rows of one file's actions in hand; their notes go when it is destroyed.
    class Hold {
      public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

      private:
        friend class ActionsInFlight;
        Hold(ActionsInFlight& owner, std::vector<std::int64_t> ids)
            : owner_(&owner), ids_(std::move(ids)) {}
        void release();

        ActionsInFlight* owner_ = nullptr;  // not owned; none once moved from
        std::vector<std::int64_t> ids_;
    };

    ActionsInFlight() = default;
    ActionsInFlight(const ActionsInFlight&) = delete;
    ActionsInFlight& operator=(const ActionsInFlight&) = delete;

    // Notes `ids` as rows of actions in hand until the hold is destroyed.
    [[nodiscard]] Hold hold(std::vector<std::int64_t> ids);

    // Waits while any of `ids` is noted. True when it had to wait.
    bool wait_for(std::span<const std::int64_t> ids);

  private:
    bool any_held_locked(std::span<const std::int64_t> ids) const;

    std::mutex mutex_;
    std::condition_variable released_;
    std::unordered_map<std::int64_t, int> held_;  // guarded by mutex_
};

}  // namespace dovrel::engine
