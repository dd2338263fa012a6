#include "app/handle_until_done.hpp"

#include <algorithm>
#include <string>

#include "util/stoppable_sleep.hpp"

namespace dovrel::app {

bool handle_until_done(AppState& state, std::span<engine::FileWork> works, std::stop_token stop) {
    auto pause = kFirstRetryPause;
    for (bool reported = false;; reported = true) {
        const auto done = process_batch_guarded(state, works, BatchSource::Watched);
        if (done)
            return true;
        if (!reported)
            state.log.error(
                kEventLoopTarget,
                "Holding back file events until the database answers: " + done.error().message);
        if (!util::sleep_for(pause, stop))
            return false;
        pause = std::min(pause * 2, kLastRetryPause);
    }
}

}  // namespace dovrel::app
