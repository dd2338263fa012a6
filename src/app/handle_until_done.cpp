#include "app/handle_until_done.hpp"

#include <algorithm>
#include <string>

#include "util/stoppable_sleep.hpp"

namespace dovrel::app {

bool handle_until_done(AppState& state, const std::filesystem::path& path, std::stop_token stop) {
    auto pause = kFirstRetryPause;
    for (bool reported = false;; reported = true) {
        const auto done = process_file_guarded(state, path);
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
        pause = std::min(pause * 2, kLastRetryPause);
    }
}

}  // namespace dovrel::app
