/*
 * Hands on the files of a manual run only once each has been quiet for the wait's quiet time.
 * quiet_in measures how long a file's change times still lie within that window, and look_at adds
 * the download-companion check and keeps the status it read. next walks the files in order, then
 * loops over the ones set aside, sleeping until the soonest could be quiet or the steady-clock
 * deadline comes. The deadline is fixed by the first call that reaches the set-aside loop and
 * holds for every later call.
 */
#include "commands/quiet_files.hpp"

#include <algorithm>
#include <utility>

#include "util/stoppable_sleep.hpp"
#include "watcher/download_companion.hpp"

namespace dovrel::commands {

namespace {

using WallClock = std::chrono::system_clock;
using Clock = std::chrono::steady_clock;

}  // namespace

WallClock::duration quiet_in(const ChangeTimes& times, WallClock::time_point now,
                             std::chrono::milliseconds quiet) {
    const auto left = [&](WallClock::time_point changed) -> WallClock::duration {
        // A time at or before now minus quiet is quiet already, and one more than quiet ahead of
        // now was set by hand; both give zero. With a quiet time of 3s, a file changed 1s ago has
        // 2s left.
        if (changed <= now - quiet || changed > now + quiet)
            return WallClock::duration::zero();
        return changed + quiet - now;
    };
    return std::max(left(times.modified), left(times.status_changed));
}

QuietFiles::QuietFiles(std::vector<std::filesystem::path> files, QuietWait wait, WallNow now,
                       std::optional<ListedDownloads> downloads)
    : files_(std::move(files)),
      wait_(wait),
      now_(std::move(now)),
      downloads_(std::move(downloads)) {}

QuietFiles::Look QuietFiles::look_at(const std::filesystem::path& file, bool at_turn) const {
    // A download still under way beside it: looked at again a quiet time later.
    const bool downloading = at_turn && downloads_ ? downloads_->contains(file.native())
                                                   : watcher::has_download_companion(file);
    if (downloading)
        return Look{wait_.quiet, std::nullopt};
    auto status = engine::read_status(file);
    // A file that cannot be read counts as quiet, so it is handed on at once with no status.
    if (!status)
        return Look{WallClock::duration::zero(), std::nullopt};
    return Look{quiet_in(change_times_of(*status), now_(), wait_.quiet), *status};
}

std::optional<QuietFile> QuietFiles::next(std::stop_token stop) {
    while (at_ < files_.size()) {
        auto& file = files_[at_++];
        if (auto look = look_at(file, true); look.left == WallClock::duration::zero())
            return QuietFile{std::move(file), std::move(look.status)};
        if (wait_.waits_for && !wait_.waits_for(file))
            ++not_waited_for_;
        else
            set_aside_.push_back(std::move(file));
    }
    if (set_aside_.empty())
        return std::nullopt;
    if (!deadline_)
        deadline_ = Clock::now() + wait_.longest;
    for (;;) {
        std::optional<WallClock::duration> soonest;
        for (auto file = set_aside_.begin(); file != set_aside_.end(); ++file) {
            auto look = look_at(*file, false);
            if (look.left == WallClock::duration::zero()) {
                QuietFile quiet{std::move(*file), std::move(look.status)};
                set_aside_.erase(file);
                return quiet;
            }
            soonest = soonest ? std::min(*soonest, look.left) : look.left;
        }
        const auto now = Clock::now();
        const auto until =
            std::min(*deadline_, now + std::chrono::duration_cast<Clock::duration>(*soonest));
        // When the wait ends, by deadline or by stop, each file still set aside counts as passed
        // over and is dropped.
        if (now >= *deadline_ || !util::sleep_until(until, stop)) {
            passed_over_ += set_aside_.size();
            set_aside_.clear();
            return std::nullopt;
        }
    }
}

}  // namespace dovrel::commands
