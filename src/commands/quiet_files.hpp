#pragma once
// The files of a manual run in the order it hands them on, so that a file still being written
// is never handled half-written: a file changed within the quiet time of the moment it is
// looked at is set aside, handed on only once it has been quiet that long, after the others;
// or, when the caller does not wait for it (`waits_for`), passed over at once.
//
// The measure is the watcher's (watcher::kQuietTime): a file whose modification or
// status-change time lies within the quiet time of now is still changing. Every write, and
// every change of attributes, sets the status-change time; a rename does too, so a file just
// moved in waits as well. A time further ahead of the clock than the quiet time was set by
// hand, not made by a change now, and does not count. A file with a download companion beside
// it (watcher/download_companion.hpp) is still changing until the companion has gone. At a
// file's turn the companions are those of the folder's listing, when the caller gives them
// (one look at the folder instead of two at each file's side); a file set aside is looked at
// again on the file system. Each file is handed on with the status that its last look read,
// so that the engine need not read it again.
//
// "Now", against which the times are judged, is the system clock's unless the caller gives
// another (a test holds it still to say for how long a file is still changing); the wait's
// length (`longest`) and its pauses are always measured on the steady clock.
//
// Threading contract: a QuietFiles is used by one thread; next() makes blocking metadata
// reads and waits on the calling thread. The clock given is called on that thread.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "engine/file_status.hpp"
#include "watcher/file_event.hpp"

namespace dovrel::commands {

struct QuietWait {
    // A file changed within this of the moment it is looked at is still being written.
    std::chrono::milliseconds quiet = watcher::kQuietTime;
    // The whole wait for the files set aside, from the moment the others are done.
    std::chrono::milliseconds longest = std::chrono::seconds(10);
    // Whether a file still changing at its turn is waited for; one that is not is passed over
    // at once (left to the watcher, which reports it once it is quiet). Empty: every file is.
    std::function<bool(const std::filesystem::path&)> waits_for = {};
};

// When the file at `path` (a link followed) was last written to and last changed at all.
struct ChangeTimes {
    std::chrono::system_clock::time_point modified;
    std::chrono::system_clock::time_point status_changed;
};
[[nodiscard]] std::expected<ChangeTimes, std::error_code> read_change_times(
    const std::filesystem::path& path);
// The same times, of a status read already.
[[nodiscard]] ChangeTimes change_times_of(const engine::FileStatus& status);

// How long the file with `times` must still stay unchanged to have been quiet for `quiet` at
// `now`: zero when it is quiet already.
[[nodiscard]] std::chrono::system_clock::duration quiet_in(
    const ChangeTimes& times, std::chrono::system_clock::time_point now,
    std::chrono::milliseconds quiet);

// The moment against which the change times are judged.
using WallNow = std::function<std::chrono::system_clock::time_point()>;

// A file handed on, with the status (links followed) that the look which found it quiet read;
// none when it could not be read (gone meanwhile).
struct QuietFile {
    std::filesystem::path path;
    std::optional<engine::FileStatus> status;
};

// The paths (as in the list of files) that had a download companion beside them in the
// folder's listing.
using ListedDownloads = std::unordered_set<std::string>;

class QuietFiles {
  public:
    // Without `downloads`, each file's companions are looked for on the file system at its turn.
    explicit QuietFiles(std::vector<std::filesystem::path> files, QuietWait wait = {},
                        WallNow now = &std::chrono::system_clock::now,
                        std::optional<ListedDownloads> downloads = std::nullopt);

    // The next file to hand on: the files in their order, each looked at when its turn comes,
    // setting aside those still changing (passing over for good those not waited for); then
    // the ones set aside, each as soon as it has been quiet long enough, in their order when
    // several are. Nothing once every file has been handed on; once the wait for the files
    // set aside has lasted `longest` (a file still changing then is passed over and not
    // handed on); or once `stop` is requested during that wait. A file whose metadata cannot
    // be read (gone meanwhile) is handed on when its turn comes.
    [[nodiscard]] std::optional<QuietFile> next(std::stop_token stop = {});

    // The files passed over because they were still changing when the wait ended.
    [[nodiscard]] std::size_t passed_over() const { return passed_over_; }
    // The files passed over at their turn because they were still changing and not waited for.
    [[nodiscard]] std::size_t not_waited_for() const { return not_waited_for_; }

  private:
    // How long `file` is still changing (zero when it is quiet now), and its status as read.
    struct Look {
        std::chrono::system_clock::duration left;
        std::optional<engine::FileStatus> status;
    };
    // `at_turn`: the listing's companions stand for the file system's, when given.
    Look look_at(const std::filesystem::path& file, bool at_turn) const;

    std::vector<std::filesystem::path> files_;
    std::size_t at_ = 0;
    std::vector<std::filesystem::path> set_aside_;
    QuietWait wait_;
    WallNow now_;
    std::optional<ListedDownloads> downloads_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::size_t passed_over_ = 0;
    std::size_t not_waited_for_ = 0;
};

}  // namespace dovrel::commands
