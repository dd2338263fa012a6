#pragma once
// The notifier's answer to "has every notification queued before my question been read?":
// a question takes a ticket; the reading thread, between two reads, begins a round for every
// ticket taken so far, to end once it has read as many bytes as the system held then. Not for
// use outside the watcher module.
//
// Threading contract: none of its own; the notifier calls it under its one lock.

#include <cstdint>

namespace dovrel::watcher::detail {

class ReadSync {
  public:
    // A question; done once done(ticket) holds.
    [[nodiscard]] std::uint64_t ask() { return ++asked_; }
    [[nodiscard]] bool done(std::uint64_t ticket) const { return done_ >= ticket; }

    // Between two reads, with `read` bytes read so far and `queued` held by the system: the
    // questions asked so far are answered once `read + queued` bytes have been read. Nothing
    // while a round is under way.
    void begin(std::uint64_t read, std::uint64_t queued) {
        if (asked_ > begun_ && done_ == begun_) {
            begun_ = asked_;
            until_ = read + queued;
        }
    }
    // After a read, with `read` bytes read so far: true when this ends a round.
    [[nodiscard]] bool finish(std::uint64_t read) {
        if (done_ == begun_ || read < until_)
            return false;
        done_ = begun_;
        return true;
    }

  private:
    std::uint64_t asked_ = 0;
    std::uint64_t begun_ = 0;
    std::uint64_t done_ = 0;
    std::uint64_t until_ = 0;
};

}  // namespace dovrel::watcher::detail
