#include "util/thread_pool.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace dovrel::util {

ThreadPool::ThreadPool(std::size_t max_threads)
    : max_threads_(std::max<std::size_t>(1, max_threads)) {}

ThreadPool::~ThreadPool() {
    shutdown();
}

std::optional<ThreadPool::Task> ThreadPool::submit(Task task) {
    std::unique_lock lock(mutex_);
    if (stopping_)
        return task;
    queue_.push_back(std::move(task));
    // Idle workers that are already woken but have not yet taken a task count as busy here,
    // so each queued task beyond the idle ones may start a worker of its own.
    if (queue_.size() > idle_ && workers_.size() < max_threads_) {
        try {
            workers_.emplace_back([this] { work(); });
            return std::nullopt;
        } catch (const std::system_error&) {
            // No thread to be had: a worker there is takes the task in its turn; without
            // any, the task goes back to the caller.
            if (workers_.empty()) {
                Task refused = std::move(queue_.back());
                queue_.pop_back();
                return refused;
            }
        }
    }
    lock.unlock();
    wake_.notify_one();
    return std::nullopt;
}

void ThreadPool::shutdown() {
    std::vector<std::jthread> workers;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        workers.swap(workers_);
    }
    wake_.notify_all();
    workers.clear();  // joins
}

bool ThreadPool::shut_down() const {
    const std::lock_guard lock(mutex_);
    return stopping_;
}

std::size_t ThreadPool::thread_count() const {
    const std::lock_guard lock(mutex_);
    return workers_.size();
}

void ThreadPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty())
            return;  // stopping, and nothing left to do
        Task task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // release what the task held before waiting again
        lock.lock();
    }
}

}  // namespace dovrel::util
