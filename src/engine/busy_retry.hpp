#pragma once
// Trying a database write again while another connection holds the database past the busy
// time-out: a row or a mark that is refused only for being busy is most often taken a moment
// later, and without it an action cannot be undone, or an undone entry is offered again.
//
// Blocking: the pauses are slept on the calling thread. Safe from any thread.

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

namespace dovrel::engine {

// The pauses before the further attempts: four more attempts after the first, each again
// waiting out the connection's busy time-out.
inline constexpr std::chrono::milliseconds kBusyPauses[] = {
    std::chrono::milliseconds(50), std::chrono::milliseconds(100), std::chrono::milliseconds(200),
    std::chrono::milliseconds(400)};

// `attempt` once, and again after each of kBusyPauses while it fails with an error whose
// is_busy() holds; the last result.
template <class Attempt>
auto retry_while_busy(Attempt attempt) -> decltype(attempt()) {
    std::optional<decltype(attempt())> result;  // emplaced anew: the value need not be assignable
    result.emplace(attempt());
    for (const auto pause : kBusyPauses) {
        if (*result || !result->error().is_busy())
            break;
        std::this_thread::sleep_for(pause);
        result.reset();
        result.emplace(attempt());
    }
    return std::move(*result);
}

}  // namespace dovrel::engine
