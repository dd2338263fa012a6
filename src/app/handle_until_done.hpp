#pragma once
// Handling one watched change even while the database does not answer: the event loop holds
// the change, and every one after it, until the engine could read its tables and write each
// row, so that no file is passed over for good and no action is left without its row.

#include <chrono>
#include <filesystem>
#include <span>
#include <stop_token>
#include <string_view>

#include "app/app_state.hpp"

namespace dovrel::app {

inline constexpr std::string_view kEventLoopTarget = "dovrel_lib";

// The pauses between the attempts: the first, doubled each time up to the last.
inline constexpr std::chrono::milliseconds kFirstRetryPause{250};
inline constexpr std::chrono::milliseconds kLastRetryPause{5'000};

inline constexpr std::string_view kWritingAgainText =
    "The database answers again: handling the held file events";
inline constexpr std::string_view kUntilBackText =
    "; file events are held and nothing is moved until it is back";

// Runs the engine on the batch `works` (process_batch_guarded, as watched changes, telling
// `pace` what the batch took) until every file is done; each try does only what is still to do (an
// action carried out before a row was refused is not carried out again). When it fails, raises once
// (target dovrel_lib) WARN "Holding back file events until the database answers: " + the database's
// text (a full or read-only disk, a lock held past every retry), or, when the database file is no
// longer the one the program opened (removed or replaced), ERROR with the pool's text +
// kUntilBackText; then tries again after each pause, and once the batch is handled, WARN
// kWritingAgainText. Blocking, on the calling thread (the event loop's). False when `stop` was
// requested before the batch was handled.
bool handle_until_done(AppState& state, std::span<engine::FileWork> works, std::stop_token stop,
                       engine::BatchPace& pace);

}  // namespace dovrel::app
