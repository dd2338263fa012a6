#include "app/handle_until_done.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>

namespace dovrel::app {
namespace {

// Waits for `pause`, or less once `stop` is requested; false then.
bool pause_for(std::chrono::milliseconds pause, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, pause, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace

bool handle_until_done(AppState& state, const std::filesystem::path& path, std::stop_token stop) {
    auto pause = kFirstRetryPause;
    for (bool reported = false;; reported = true) {
        const auto done = process_file_guarded(state, path);
        if (done)
            return true;
        if (!reported)
            state.log.error(
                kEventLoopTarget,
                "Holding back file events until the database answers: " + done.error().message);
        if (!pause_for(pause, stop))
            return false;
        pause = std::min(pause * 2, kLastRetryPause);
    }
}

}  // namespace dovrel::app
