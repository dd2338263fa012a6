#pragma once
// Sleeping that a stop request cuts short, for the threads that pause between attempts or
// wait for files to settle while the program may be closing.
//
// Threading: blocks the calling thread only; safe from any thread.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <utility>

namespace dovrel::util {

// Sleeps until `until`, or less once `stop` is requested; false when it was.
template <class Clock, class Duration>
bool sleep_until(std::chrono::time_point<Clock, Duration> until, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_until(lock, stop, until, [] { return false; });
    return !stop.stop_requested();
}

// Sleeps for `pause`, or less once `stop` is requested; false when it was.
template <class Rep, class Period>
bool sleep_for(std::chrono::duration<Rep, Period> pause, std::stop_token stop) {
    return sleep_until(std::chrono::steady_clock::now() + pause, std::move(stop));
}

}  // namespace dovrel::util
