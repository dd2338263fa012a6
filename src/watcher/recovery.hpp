#pragma once
// The looks through the roots that a recovery from lost changes takes: one at once, and one
// more once every notification queued before the first look's listings has been read. Not
// for use outside the watcher module.
//
// Why two: the system queues one notice of an overflow, and while that notice is still queued
// it queues no other. After the notice it queues changes again as soon as there is room, and
// drops them again, unnoticed, whenever the queue fills before the notice is read. So the
// notifications read after the notice describe changes older than the first look, with gaps
// of their own: a file the first look found can be seen being made again, then wait for a
// close that was in such a gap. Once everything queued before the first look is read, no
// notification older than it is left, and nothing after the notice was read is dropped
// without a notice of its own: the second look takes each file it comes to that still
// waits, and finds each one changed unseen, from notifications that have no gaps any more,
// so no third look is needed.
//
// Both looks ask from the same moment (the first's, or the earliest of the recoveries begun
// before the second was done), and while one is under way the queue is not taken as drained:
// what was reported since that moment must still be known, so that it is not reported again.
//
// Pure code; threading contract: none of its own, the notifier calls it under its one lock.

#include <chrono>
#include <cstdint>
#include <optional>

namespace dovrel::watcher::detail {

class Recovery {
  public:
    using WallClock = std::chrono::system_clock;

    // Changes were lost; a file whose status changed at or after `changed_since` may have
    // changed unseen. Gives the moment the first look asks from.
    [[nodiscard]] WallClock::time_point begin(WallClock::time_point changed_since);

    // A listing of a look ended when `queued_until` bytes of notifications had been read or
    // were queued.
    void listed(std::uint64_t queued_until);

    // After a turn of the reading thread, with `looking` telling whether a step of a look is
    // still to be walked and `bytes_read` the bytes read so far: the moment the second look
    // asks from when it is due now (it is then under way), or none.
    [[nodiscard]] std::optional<WallClock::time_point> second_look(bool looking,
                                                                   std::uint64_t bytes_read);

    // A look is under way or due: the queue is not to be taken as drained.
    [[nodiscard]] bool under_way() const { return phase_ != Phase::None; }

  private:
    enum class Phase { None, First, Second };

    Phase phase_ = Phase::None;
    WallClock::time_point since_{};
    std::uint64_t first_listed_until_ = 0;
};

}  // namespace dovrel::watcher::detail
