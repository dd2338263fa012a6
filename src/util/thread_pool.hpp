#pragma once
// ThreadPool: the worker threads that run the command tasks.
//
// Tasks run in the order they were submitted, each on one worker, many at once. The pool
// grows on demand: a task submitted while no worker is idle starts a new worker, up to
// `max_threads`; beyond that tasks wait in order until a worker is free. Workers stay until
// shutdown, so a burst of calls pays for its threads once.
//
// Threading contract: submit() may be called from any thread, also from a task. shutdown()
// and the destructor must not be called from a task of this pool (they wait for the
// workers). A task must not throw: one that does ends the program (std::terminate), so
// callers catch at the task's boundary.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace dovrel::util {

class ThreadPool {
  public:
    using Task = std::move_only_function<void()>;

    explicit ThreadPool(std::size_t max_threads);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    // Shuts down: waits for every task already submitted.
    ~ThreadPool();

    // Hands `task` to a worker. Gives the task back, not run, once shutdown has begun, and
    // when no worker runs and none can be started (the system refuses a thread).
    [[nodiscard]] std::optional<Task> submit(Task task);

    // Takes no further task, lets the workers finish every task submitted before, and joins
    // them. Calling it again does nothing.
    void shutdown();

    // True once shutdown has begun.
    bool shut_down() const;

    // Snapshots for tests and diagnostics.
    std::size_t thread_count() const;
    std::size_t max_threads() const { return max_threads_; }

  private:
    void work();

    const std::size_t max_threads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    std::vector<std::jthread> workers_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace dovrel::util
