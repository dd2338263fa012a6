/*
 * Retries a watched batch through process_batch_guarded until it succeeds or a stop cuts a pause
 * short. It logs the first failure once and the recovery once.
 */
#include "app/handle_until_done.hpp"

#include <algorithm>
#include <string>

#include "util/stoppable_sleep.hpp"

namespace dovrel::app {

bool handle_until_done(AppState& state, std::span<engine::FileWork> works, std::stop_token stop,
                       engine::BatchPace& pace) {
    auto pause = kFirstRetryPause;
    // `reported` is false only on the first pass, so the failure is logged once, and the recovery
    // warning appears only after at least one failure.
    for (bool reported = false;; reported = true) {
        const auto done = process_batch_guarded(state, works, BatchSource::Watched, &pace);
        if (done) {
            if (reported)
                state.log.warn(kEventLoopTarget, std::string(kWritingAgainText));
            return true;
        }
        if (!reported && done.error().kind == storage::DbErrorKind::FileGone)
            state.log.error(kEventLoopTarget, done.error().message + std::string(kUntilBackText));
        else if (!reported)
            state.log.warn(
                kEventLoopTarget,
                "Holding back file events until the database answers: " + done.error().message);
        if (!util::sleep_for(pause, stop))
            return false;
        // The pauses run 250, 500, 1000, 2000 and 4000 ms, then stay at 5000.
        pause = std::min(pause * 2, kLastRetryPause);
    }
}

}  // namespace dovrel::app
