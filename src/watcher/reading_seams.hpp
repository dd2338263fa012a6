#pragma once
// The test seams of the notifier's reading thread, each a hand-off between a test's thread and
// the reading thread with a lock of its own. Not for use outside the watcher module.
//
//   LossSeam   a test asks that the changes read from now on be lost, or that the loss end
//              (notifier_lose_changes); the reading thread answers between two reads
//   ReadGate   holds the reading thread between two reads of the system's queue, so that a
//              test can let the real queue fill up and overflow, and then let a number of
//              reads through (notifier_gate_reads): what the system drops then is what it
//              drops under a real burst. Open unless a test shuts it.
//
// Threading contract: ask and allow may be called from any thread, stop from the reading
// thread or its owner; pending, answered, pass and took by the reading thread alone.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

namespace dovrel::watcher::detail {

class LossSeam {
  public:
    enum class Request { Begin, End };

    // Asks for `request` and returns once it is answered, or the reading thread has ended.
    template <class Wake>
    void ask(Request request, Wake wake) {
        std::unique_lock lock(mutex_);
        if (stopped_)
            return;
        pending_ = request;
        wake();
        answered_.wait(lock, [&] { return stopped_ || !pending_; });
    }
    // The request waiting for an answer, if any.
    [[nodiscard]] std::optional<Request> pending();
    // The request is answered.
    void answered();
    // The reading thread has ended: every request is answered, and none is taken.
    void stop();

  private:
    std::mutex mutex_;
    std::condition_variable answered_;
    std::optional<Request> pending_;
    bool stopped_ = false;
};

class ReadGate {
  public:
    // Before each read: waits while the gate is shut. False once stopped.
    [[nodiscard]] bool pass();
    // After a read that took notifications.
    void took();
    // Ends every wait for good: the reading thread stops, or has ended.
    void stop();
    // `reads` more reads that take notifications may be made, then the gate shuts (nullopt:
    // it opens for good). Returns once the reading thread waits at the shut gate, or has
    // ended; `wake` ends a wait of the reading thread for the system.
    template <class Wake>
    void allow(std::optional<std::size_t> reads, Wake wake) {
        std::unique_lock lock(mutex_);
        left_ = reads;
        changed_.notify_all();
        if (!reads)
            return;
        wake();
        changed_.wait(lock, [&] { return stopped_ || (left_ == 0 && waiting_); });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::size_t> left_;  // none: open
    bool waiting_ = false;             // the reading thread waits at the shut gate
    bool stopped_ = false;
};

}  // namespace dovrel::watcher::detail
