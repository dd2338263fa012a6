// What one step of a walk does with what it meets, as tables: steps and what the system said
// in; the decision out. No kernel.

#include "watcher/walk_step.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace dovrel::watcher::detail {
namespace {

using std::chrono::seconds;
using WallClock = std::chrono::system_clock;

// Turns a refusal into one line of text so each row can name its expected decision as a plain
// string: fail and report carry the error kind as its integer value, a warning carries its path,
// and any other alternative reads as "pass over".
std::string shown(const Refusal& decided) {
    if (const auto* failed = std::get_if<FailWalk>(&decided))
        return "fail kind " + std::to_string(static_cast<int>(failed->error.kind));
    if (const auto* reported = std::get_if<ReportRefusal>(&decided))
        return "report kind " + std::to_string(static_cast<int>(reported->error.kind));
    if (std::holds_alternative<RootWentUnseen>(decided))
        return "root gone";
    if (const auto* warning = std::get_if<WarnOnce>(&decided))
        return "warn " + warning->path;
    return "pass over";
}

// Each row pairs a step with the errno value the system gave when its watch was refused. The four
// steps differ in two ways: whether the step is a root's own (top), and whether a job asked for
// it.
TEST(WalkStep, ARefusedWatchComesToItsDecision) {
    // Only root_asked and below_asked hold this shared job. The other two steps stand for walks no
    // one waits on.
    const auto job = std::make_shared<WalkJob>();
    const WalkStep root_asked{.folder = "/r", .root = "/r", .top = true, .job = job};
    const WalkStep root_back{.folder = "/r", .root = "/r", .top = true};
    const WalkStep below_asked{.folder = "/r/sub", .job = job};
    const WalkStep below{.folder = "/r/sub"};
    // Builds the expected "fail kind N" text the same way shown does, so rows name kinds and not
    // numbers.
    const auto failed = [](WatchErrorKind kind) {
        return "fail kind " + std::to_string(static_cast<int>(kind));
    };
    struct Case {
        const char* name;
        // A reference is enough here: the four named steps live for the whole test, longer than
        // the table.
        const WalkStep& step;
        int code;
        std::string decided;
    };
    for (const Case& c : std::vector<Case>{
             {"a root asked for, refused", root_asked, EACCES,
              failed(WatchErrorKind::PathNotFound)},
             {"a root asked for, gone", root_asked, ENOENT, failed(WatchErrorKind::Generic)},
             {"a root asked for, at the limit", root_asked, ENOSPC,
              failed(WatchErrorKind::MaxFilesWatch)},
             {"a sub-folder of a walk asked for, at the limit", below_asked, ENOSPC,
              failed(WatchErrorKind::MaxFilesWatch)},
             {"a folder no one waits for, at the limit", below, ENOSPC,
              "report kind " + std::to_string(static_cast<int>(WatchErrorKind::MaxFilesWatch))},
             {"a root come back, gone again", root_back, ENOENT, "root gone"},
             {"a root come back, now a file", root_back, ENOTDIR, "root gone"},
             {"a sub-folder gone again", below_asked, ENOENT, "pass over"},
             {"a sub-folder replaced by a file", below, ENOTDIR, "pass over"},
             {"a sub-folder refused", below_asked, EACCES, "warn /r/sub"},
             {"a root come back, refused", root_back, ENAMETOOLONG, "warn /r"},
         }) {
        // refusal is given the step and the raw errno, with nothing else about the system.
        EXPECT_EQ(shown(refusal(c.step, c.code)), c.decided) << c.name;
    }
    // watch_refused is also checked on its own: for a path, ELOOP comes out as the Io kind.
    EXPECT_EQ(watch_refused(ELOOP, "/r").kind, WatchErrorKind::Io);
}

// A root's own step is judged by the root's current generation. A step below a root is judged by
// whether a root that is there covers its folder.
TEST(WalkStep, AStepIsWantedWhileItsRootIsThere) {
    WatchTable watches;
    RootKeeper roots(watches);
    // A root's own step must carry the generation that add returned. generation - 1 stands for a
    // watch set before, and is not wanted.
    const auto generation = roots.add("/r", true);
    (void)roots.add("/gone", true);
    (void)roots.go("/gone");  // its search is not carried out here
    struct Case {
        const char* name;
        WalkStep step;
        bool wanted;
    };
    for (const Case& c : std::vector<Case>{
             {"a root's own", {.root = "/r", .top = true, .generation = generation}, true},
             {"a root's own, of an earlier watch",
              {.root = "/r", .top = true, .generation = generation - 1},
              false},
             {"a root's own, unwatched", {.root = "/x", .top = true, .generation = 1}, false},
             {"a root's own, gone", {.root = "/gone", .top = true, .generation = 2}, false},
             {"below a root", {.folder = "/r/a/b"}, true},
             {"below a gone root", {.folder = "/gone/a"}, false},
             {"below no root", {.folder = "/s/a"}, false},
         }) {
        // The table holds "/r", plus "/gone", which go marked gone. "/x" and "/s" are never added.
        EXPECT_EQ(still_wanted(c.step, roots), c.wanted) << c.name;
    }
}

// listing_of is told whether this watch was newly recorded and which path the tables already knew
// for it. It gives the mode to list the contents in, or nothing.
TEST(WalkStep, AWatchedFolderIsListedAsItsModeSays) {
    struct Case {
        const char* name;
        WalkMode mode;
        bool top;
        bool recorded;
        std::string known;
        std::optional<WalkMode> contents;
        bool rename = false;
    };
    for (const Case& c : std::vector<Case>{
             {"a new watch: as asked", WalkMode::Quiet, true, true, "/r/a", WalkMode::Quiet},
             {"a new watch of a folder found", WalkMode::Found, false, true, "/r/a",
              WalkMode::Found},
             {"a new watch after lost changes: all it holds is found", WalkMode::Recover, false,
              true, "/r/a", WalkMode::Found},
             {"watched already: not listed", WalkMode::Found, false, false, "/r/a", std::nullopt},
             {"watched already after lost changes: looked through", WalkMode::Recover, false, false,
              "/r/a", WalkMode::Recover},
             {"watched already under another name after lost changes: moved first",
              WalkMode::Recover, false, false, "/r/old", WalkMode::Recover, true},
             {"a root's own folder known by another name stays", WalkMode::Recover, true, false,
              "/r/old", WalkMode::Recover},
         }) {
        // The folder is always "/r/a". A known path of "/r/old" means the folder was watched under
        // another name.
        const WalkStep step{.folder = "/r/a", .mode = c.mode, .top = c.top};
        const auto listing = listing_of(step, c.recorded, c.known);
        ASSERT_EQ(listing.has_value(), c.contents.has_value()) << c.name;
        // rename_from_known is only checked where a listing was given.
        if (listing) {
            EXPECT_EQ(listing->contents, *c.contents) << c.name;
            EXPECT_EQ(listing->rename_from_known, c.rename) << c.name;
        }
    }
}

// Two folders and four files, each file changed before or after the moment changes were lost.
// decide_listing sorts them into steps below and files found.
TEST(WalkStep, AListingComesToStepsBelowAndFilesFound) {
    constexpr int kWd = 1;
    // The moment is 1000 s after the clock's epoch. before and after lie 10 s to either side of
    // it.
    const auto lost = WallClock::time_point{} + seconds(1'000);  // changes lost after this
    const auto before = lost - seconds(10);
    const auto after = lost + seconds(10);
    const std::vector<FolderEntry> entries = {
        {"sub", true},         {"watched", true},      {"old", false, before},
        {"new", false, after}, {"told", false, after}, {"waiting", false, before},
    };
    struct Case {
        const char* name;
        WalkMode mode;
        WalkMode contents;
        bool with_since;
        std::vector<std::string> found;
        WalkMode below;
    };
    for (const Case& c : std::vector<Case>{
             {"a root asked for: only the folders below",
              WalkMode::Quiet,
              WalkMode::Quiet,
              false,
              {},
              WalkMode::Quiet},
             {"a folder found: all of it",
              WalkMode::Found,
              WalkMode::Found,
              false,
              {"sub/", "watched/", "old", "new", "told", "waiting"},
              WalkMode::Found},
             {"a folder found after lost changes: but what was reported since its change",
              WalkMode::Recover,
              WalkMode::Found,
              true,
              {"sub/", "watched/", "old", "new", "waiting"},
              WalkMode::Found},
             {"a folder seen before, after lost changes: what changed, waited or is not watched",
              WalkMode::Recover,
              WalkMode::Recover,
              true,
              {"sub/", "new", "waiting"},
              WalkMode::Recover},
         }) {
        // The tables are built fresh for each row, so no row sees another's state. "/r" is watch 1
        // and "/r/watched" is watch 2.
        WatchTable watches;
        std::optional<int> replaced;
        (void)watches.record_folder(kWd, "/r", replaced);
        (void)watches.record_folder(2, "/r/watched", replaced);
        FileStates files;
        // "waiting" is marked created, so a recovery finds it even though it changed before the
        // loss.
        files.created(FileKey{kWd, "waiting"});
        Reported reported(after);
        // "told" was reported 1 s after its own change. A recovery therefore leaves it out, as the
        // third row shows.
        reported.remember({"/r/told"}, after + seconds(1));
        WalkStep step{.folder = "/r", .mode = c.mode};
        // since is only set for the rows about lost changes. Every step below must inherit it
        // unchanged.
        if (c.with_since)
            step.since = lost;
        const auto listed =
            decide_listing(step, kWd, c.contents, entries, watches, files, reported);
        std::vector<std::string> folders;
        for (const auto& below : listed.steps) {
            folders.push_back(below.folder);
            EXPECT_EQ(below.mode, c.below) << c.name;
            EXPECT_EQ(below.since, step.since) << c.name;
        }
        // Every mode, Quiet included, gives both folders as steps below, the watched one too.
        EXPECT_EQ(folders, (std::vector<std::string>{"/r/sub", "/r/watched"})) << c.name;
        std::vector<std::string> found;
        // Folders are shown with a trailing slash. In the last row "sub/" is found because it is
        // not watched, "new" because it changed after the loss, and "waiting" because it was still
        // waiting. "old" and "watched/" are left out.
        for (const auto& [name, is_folder] : listed.found)
            found.push_back(name + (is_folder ? "/" : ""));
        EXPECT_EQ(found, c.found) << c.name;
    }
}

}  // namespace
}  // namespace dovrel::watcher::detail
