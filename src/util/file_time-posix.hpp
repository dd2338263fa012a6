#pragma once
// A file time from the system (a timespec of stat's st_mtim or st_ctim) as a point on the
// wall clock, to the clock's own resolution (finer parts are cut off, towards the past).
//
// Threading: a pure function; safe from any thread.

#include <time.h>

#include <chrono>

namespace dovrel::util {

[[nodiscard]] inline std::chrono::system_clock::time_point wall_time(const timespec& at) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec)));
}

}  // namespace dovrel::util
