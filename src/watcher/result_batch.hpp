#pragma once
// The notifier's results on their way to the report queue: they wait here, in their order,
// and are handed on together, so that a burst wakes the forwarding thread once for many
// reports instead of once for each.
//
// Threading contract: none of its own; the notifier uses it only under its lock.

#include <cstddef>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "watcher/change_report.hpp"

namespace dovrel::watcher {

class ResultBatch {
  public:
    // At most this many wait: the first of them waits no longer than the handling of this many.
    static constexpr std::size_t kAtOnce = 64;

    explicit ResultBatch(std::shared_ptr<ReportQueue> queue) : queue_(std::move(queue)) {}

    template <class Result, class... Parts>
    void add(Parts&&... parts) {
        waiting_.emplace_back(std::in_place_type<Result>, std::forward<Parts>(parts)...);
        if (waiting_.size() >= kAtOnce)
            hand_on();
    }

    // Everything waiting goes to the queue (dropped once the queue is closed).
    void hand_on() { (void)queue_->push_all(waiting_); }

    // Closes the queue: its receivers end once they have taken what was handed on.
    void close() { queue_->close(); }

  private:
    std::shared_ptr<ReportQueue> queue_;
    std::vector<NotifierResult> waiting_;
};

}  // namespace dovrel::watcher
