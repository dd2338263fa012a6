#include "util/parallel_each.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace dovrel::util {
namespace {

// Items are taken this many at a time: few enough that the calling thread, once it finds
// nothing left, waits for little, many enough that taking them costs nothing.
constexpr std::size_t kRun = 16;

// What the calling thread and its helpers share. The helpers hold it as long as they run, so a
// helper that starts after the call returned finds it still there, with nothing left to take.
struct Shared {
    Shared(std::size_t items, const std::function<void(std::size_t)>& call)
        : count(items), each(&call) {}

    const std::size_t count;
    // Valid while items are left: only a thread that took items calls it.
    const std::function<void(std::size_t)>* each;
    std::atomic<std::size_t> next = 0;  // the first item no one has taken
    std::mutex mutex;
    std::condition_variable all_done;
    std::size_t done = 0;  // guarded by `mutex`
};

// Takes runs of items and makes their calls until none is left.
void take_runs(Shared& shared) {
    for (;;) {
        const std::size_t begin = shared.next.fetch_add(kRun);
        if (begin >= shared.count)
            return;
        const std::size_t end = std::min(begin + kRun, shared.count);
        for (std::size_t i = begin; i < end; ++i)
            (*shared.each)(i);
        const std::lock_guard lock(shared.mutex);
        shared.done += end - begin;
        if (shared.done == shared.count)
            shared.all_done.notify_all();
    }
}

}  // namespace

void parallel_each(ThreadPool& pool, std::size_t helpers, std::size_t count,
                   const std::function<void(std::size_t)>& each) {
    if (count == 0)
        return;
    const auto shared = std::make_shared<Shared>(count, each);
    // No more helpers than runs beyond the caller's first.
    helpers = std::min(helpers, (count - 1) / kRun);
    for (std::size_t i = 0; i < helpers; ++i) {
        if (pool.submit([shared] { take_runs(*shared); }))
            break;  // refused: the calling thread does the rest
    }
    take_runs(*shared);
    std::unique_lock lock(shared->mutex);
    shared->all_done.wait(lock, [&] { return shared->done == shared->count; });
}

}  // namespace dovrel::util
