#include "watcher/wait_timeout.hpp"

#include <algorithm>

namespace dovrel::watcher::detail {
namespace {

// The wait for `left` to pass: one millisecond more than it rounds down to, none less.
int wait_ms(std::chrono::nanoseconds left) {
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, whole) + 1);
}

}  // namespace

int wait_timeout_ms(const Upcoming& upcoming, std::chrono::steady_clock::time_point now,
                    std::chrono::system_clock::time_point wall_now) {
    int timeout = -1;  // none
    const auto sooner = [&](int wait) { timeout = timeout < 0 ? wait : std::min(timeout, wait); };
    if (upcoming.half_expires)
        sooner(wait_ms(*upcoming.half_expires - now));
    if (upcoming.next_done)
        sooner(*upcoming.next_done <= now ? kUnsettledCheckMs : wait_ms(*upcoming.next_done - now));
    if (upcoming.forget)
        sooner(wait_ms(*upcoming.forget - wall_now));
    return timeout;
}

}  // namespace dovrel::watcher::detail
