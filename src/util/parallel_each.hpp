#pragma once
// parallel_each: a call for each item of a run, made by the calling thread and a pool's workers
// at once, for work whose items are independent and whose time is mostly the system's (the
// looks at a batch's files, each a system call that would otherwise wait for the one before).
//
// The calling thread takes part: it and the workers take the items in small runs as they come
// to them, and it waits only for runs that a worker has begun, never for a worker still to
// start. A worker that starts late (the machine is busy) finds nothing left and ends, so the
// call is never much slower than the calling thread alone.
//
// Threading contract: `each` is called from several threads at once, once for every item
// from 0 to `count` - 1; calls for different items must touch different data. Everything the
// calls did is visible to the calling thread when parallel_each returns, and no worker calls
// `each` after that. `each` must not throw.

#include <cstddef>
#include <functional>

#include "util/thread_pool.hpp"

namespace dovrel::util {

// Calls `each(i)` for every i below `count`, with at most `helpers` of the pool's workers
// beside the calling thread; returns once every call has returned. With no helper, or when
// the pool takes no task, the calling thread makes every call itself.
void parallel_each(ThreadPool& pool, std::size_t helpers, std::size_t count,
                   const std::function<void(std::size_t)>& each);

}  // namespace dovrel::util
