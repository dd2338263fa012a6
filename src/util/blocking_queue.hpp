#pragma once
// BlockingQueue: an unbounded first-in first-out queue between threads.
//
// Threading contract: every member may be called from any thread at once. Any number of
// senders and receivers may share one queue (through a shared_ptr, say); it has no capacity
// limit, so a push never waits and never drops while the queue is open.
//
// Closing: after close() every push is refused (and its value dropped); receivers still take
// what is queued, in order, and get nothing (nullopt) once the queue is both closed and
// empty. Closing twice changes nothing.
//
// The values are kept in a `Fifo`: a std::deque by default; a queue that may hold very many
// values at once can keep them packed instead (over util::ByteFifo, say). A Fifo has
// push_back(T&&), take_front() (the oldest value, moved out; not empty), empty() and size(),
// and no lock of its own: the queue's guards it.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace dovrel::util {

// The default Fifo.
template <class T>
class DequeFifo {
  public:
    void push_back(T value) { items_.push_back(std::move(value)); }
    T take_front() {
        T value(std::move(items_.front()));
        items_.pop_front();
        return value;
    }
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }

  private:
    std::deque<T> items_;
};

template <class T, class Fifo = DequeFifo<T>>
class BlockingQueue {
  public:
    BlockingQueue() = default;
    BlockingQueue(const BlockingQueue&) = delete;
    BlockingQueue& operator=(const BlockingQueue&) = delete;

    // Appends `value` and wakes one receiver; false (the value dropped) once closed.
    bool push(T value) {
        {
            const std::lock_guard lock(mutex_);
            if (closed_)
                return false;
            items_.push_back(std::move(value));
        }
        ready_.notify_one();
        return true;
    }

    // Appends the values of `values` in their order, all at once, and wakes the receivers;
    // `values` is left empty. False (the values dropped) once closed. A sender with many values
    // at hand wakes a waiting receiver once for them all instead of once for each.
    bool push_all(std::vector<T>& values) {
        if (values.empty())
            return true;
        const bool several = values.size() > 1;
        bool taken = false;
        {
            const std::lock_guard lock(mutex_);
            if (!closed_) {
                for (auto& value : values)
                    items_.push_back(std::move(value));
                taken = true;
            }
        }
        values.clear();
        if (!taken)
            return false;
        if (several)
            ready_.notify_all();
        else
            ready_.notify_one();
        return true;
    }

    // The oldest value, waiting for one; nullopt once the queue is closed and empty.
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !items_.empty() || closed_; });
        return take(lock);
    }

    // As pop(), but also nullopt as soon as `stop` is requested, whatever is still queued.
    std::optional<T> pop(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, stop, [&] { return !items_.empty() || closed_; });
        if (stop.stop_requested())
            return std::nullopt;
        return take(lock);
    }

    // As pop(), but also nullopt when nothing has come within `timeout`.
    template <class Rep, class Period>
    std::optional<T> pop_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, timeout, [&] { return !items_.empty() || closed_; });
        return take(lock);
    }

    // As pop(stop), but also nullopt when nothing has come within `timeout`.
    template <class Rep, class Period>
    std::optional<T> pop_for(std::stop_token stop, std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, stop, timeout, [&] { return !items_.empty() || closed_; });
        if (stop.stop_requested())
            return std::nullopt;
        return take(lock);
    }

    // Appends to `out` the oldest values queued, in order, `most` at most (one at least),
    // waiting for one; false (nothing appended) once the queue is closed and empty. A receiver
    // that handles values in runs takes a run with one lock, instead of one lock (and, while a
    // sender pushes, one wake) for each; `most` bounds what the run holds at once.
    bool pop_some(std::vector<T>& out, std::size_t most) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !items_.empty() || closed_; });
        if (items_.empty())
            return false;
        (void)move_out(out, std::max<std::size_t>(most, 1));
        return true;
    }

    // Appends to `out` the oldest values queued now, `most` at most, without waiting; gives how
    // many it took.
    std::size_t take_now(std::vector<T>& out, std::size_t most) {
        const std::lock_guard lock(mutex_);
        return move_out(out, most);
    }

    // Refuses further pushes and wakes every receiver.
    void close() {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

    bool closed() const {
        const std::lock_guard lock(mutex_);
        return closed_;
    }

    // A snapshot, stale at once.
    std::size_t size() const {
        const std::lock_guard lock(mutex_);
        return items_.size();
    }

  private:
    std::optional<T> take(std::unique_lock<std::mutex>&) {
        if (items_.empty())
            return std::nullopt;
        return items_.take_front();
    }

    // Appends to `out` the oldest values queued, `most` at most; gives how many. Lock held.
    std::size_t move_out(std::vector<T>& out, std::size_t most) {
        std::size_t taken = 0;
        for (; taken < most && !items_.empty(); ++taken)
            out.push_back(items_.take_front());
        return taken;
    }

    mutable std::mutex mutex_;
    std::condition_variable_any ready_;
    Fifo items_;
    bool closed_ = false;
};

}  // namespace dovrel::util
