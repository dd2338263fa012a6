// What the root keeper decides for roots that go, come back and sit under mounts, as tables:
// real folders and files in, the decisions out (which the notifier would carry out). No kernel:
// the watch numbers are made up, and a made-up answer stands for a watch set now.

#include "watcher/root_keeper.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

namespace dovrel::watcher::detail {
namespace {

namespace fs = std::filesystem;

struct Shown {
    std::string operator()(const UnwatchBelow& below) const {
        return "unwatch below " + std::to_string(below.wd);
    }
    std::string operator()(const UnwatchAbove& above) const {
        return "unwatch above " + std::to_string(above.wd);
    }
    std::string operator()(const WatchAbove& asked) const {
        return "watch above " + fs::path(asked.above).filename().string() + " round " +
               std::to_string(asked.round);
    }
    std::string operator()(const WalkRoot& walk) const {
        return "walk " + fs::path(walk.step.folder).filename().string();
    }
    std::string operator()(const WatchFileRoot& back) const {
        return "watch file " + fs::path(back.root).filename().string();
    }
    std::string operator()(const FindFileRoot& file) const {
        return "find file " + fs::path(file.root).filename().string() + " " +
               std::to_string(file.wd) + (file.changed ? ", changed" : "");
    }
};

std::vector<std::string> shown(const std::vector<RootAction>& actions) {
    std::vector<std::string> lines;
    for (const auto& action : actions)
        lines.push_back(std::visit(Shown{}, action));
    return lines;
}

TEST(RootKeeper, AGoneRootIsWaitedForOnTheNearestFolderOrIsBack) {
    struct Case {
        const char* name;
        std::vector<std::string> folders;  // made under the test's folder, in this order
        std::vector<std::string> files;
        std::string root;
        bool is_folder;
        std::vector<std::string> decided;
    };
    for (const Case& c : std::vector<Case>{
             {"a folder root still there (moved back at once)", {"r"}, {}, "r", true, {"walk r"}},
             {"a folder root removed", {}, {}, "r", true, {"watch above top round 0"}},
             {"a folder root whose parent went too",
              {},
              {},
              "p/r",
              true,
              {"watch above top round 0"}},
             {"a folder root where a file now stands",
              {},
              {"r"},
              "r",
              true,
              {"watch above top round 0"}},
             {"a file root there again", {}, {"f"}, "f", false, {"watch file f"}},
             {"a file root where a folder now stands",
              {"f"},
              {},
              "f",
              false,
              {"watch above top round 0"}},
         }) {
        testing::TempFolder temp;
        const fs::path top = temp / "top";
        fs::create_directory(top);
        for (const auto& folder : c.folders)
            fs::create_directories(top / folder);
        for (const auto& file : c.files)
            testing::write_file(top / file, "x");
        WatchTable watches;
        RootKeeper roots(watches);
        const std::string root = (top / c.root).string();
        const auto first = roots.add(root, c.is_folder, 5);
        EXPECT_EQ(shown(roots.go(root)), c.decided) << c.name;
        const bool back =
            c.decided.front().starts_with("walk") || c.decided.front().starts_with("watch file");
        EXPECT_EQ(roots.find(root)->gone, !back) << c.name;
        EXPECT_EQ(roots.find(root)->generation != first, back) << c.name;
        EXPECT_EQ(roots.find(root)->top_wd, -1) << c.name;
    }
}

TEST(RootKeeper, TheSearchComesNearerAsTheFoldersAboveComeBack) {
    testing::TempFolder temp;
    const std::string root = (temp / "a" / "b" / "r").string();
    WatchTable watches;
    RootKeeper roots(watches);
    (void)roots.add(root, true, 5);
    // Nothing of it is there: the test's folder is watched.
    auto decided = roots.go(root);
    ASSERT_EQ(decided.size(), 1u);
    auto asked = std::get<WatchAbove>(decided.front());
    EXPECT_EQ(asked.above, temp.path().string());
    // What came back while the watch was being set up is looked at at once: "a" and "a/b" are
    // there, so the search goes on to "a/b" (and the watch on the test's folder goes).
    fs::create_directories(temp / "a" / "b");
    decided = roots.watching_above(asked, 7);
    EXPECT_EQ(shown(decided),
              (std::vector<std::string>{"unwatch above 7", "watch above b round 1"}));
    asked = std::get<WatchAbove>(decided.back());
    EXPECT_TRUE(roots.watching_above(asked, 8).empty());  // "r" is not there: it waits
    EXPECT_TRUE(roots.above_gone_root(8));
    EXPECT_FALSE(roots.above_gone_root(7));

    // The folder it waits on changes: still nothing, then the root is back and the watch goes.
    EXPECT_EQ(roots.brought_back_by(RawEvent{.wd = 8, .mask = IN_CREATE, .cookie = 0, .name = "r"}),
              std::vector<std::string>{root});
    // Each look starts afresh: the old watch goes and the folder is watched again.
    decided = roots.seek(root);
    EXPECT_EQ(shown(decided),
              (std::vector<std::string>{"unwatch above 8", "watch above b round 0"}));
    EXPECT_TRUE(roots.watching_above(std::get<WatchAbove>(decided.back()), 10).empty());
    fs::create_directory(root);
    EXPECT_EQ(shown(roots.seek(root)), (std::vector<std::string>{"unwatch above 10", "walk r"}));
    EXPECT_FALSE(roots.find(root)->gone);
    EXPECT_FALSE(roots.above_gone_root(10));
}

TEST(RootKeeper, AWatchAboveGoesOnlyWhenNoRootWaitsOnItAndTheTablesDoNotHoldIt) {
    testing::TempFolder temp;
    const std::string one = (temp / "one").string();
    const std::string two = (temp / "two").string();
    WatchTable watches;
    RootKeeper roots(watches);
    (void)roots.add(one, true, 5);
    (void)roots.add(two, true, 6);
    for (const auto& root : {one, two}) {
        const auto asked = std::get<WatchAbove>(roots.go(root).front());
        EXPECT_TRUE(roots.watching_above(asked, 9).empty());
    }
    EXPECT_TRUE(roots.release(one).empty());  // "two" still waits on it
    EXPECT_EQ(shown(roots.release(two)), std::vector<std::string>{"unwatch above 9"});

    // The same folder watched by the tables too (a watched folder holds the gone root): the
    // tables' watch stays when the last root waiting on it is let go.
    std::optional<int> replaced;
    ASSERT_TRUE(watches.record_folder(9, temp.path().string(), replaced));
    (void)roots.add(one, true, 5);
    const auto asked = std::get<WatchAbove>(roots.go(one).front());
    EXPECT_TRUE(roots.watching_above(asked, 9).empty());
    EXPECT_TRUE(roots.release(one).empty());
}

TEST(RootKeeper, AGoneOrReleasedRootDropsTheWatchesInsideItThatNoOtherRootCovers) {
    testing::TempFolder temp;
    const std::string outer = (temp / "outer").string();
    const std::string inner = outer + "/inner";
    fs::create_directories(inner);
    WatchTable watches;
    std::optional<int> replaced;
    ASSERT_TRUE(watches.record_folder(1, outer, replaced));
    ASSERT_TRUE(watches.record_folder(2, outer + "/sub", replaced));
    ASSERT_TRUE(watches.record_folder(3, inner, replaced));
    RootKeeper roots(watches);
    (void)roots.add(outer, true, 1);
    (void)roots.add(inner, true, 3);
    // The outer root goes (renamed and back at once, say): the inner root's watch stays.
    EXPECT_EQ(shown(roots.go(outer)),
              (std::vector<std::string>{"unwatch below 1", "unwatch below 2", "walk outer"}));
    EXPECT_EQ(shown(roots.release(inner)), std::vector<std::string>{});  // the outer covers it
    EXPECT_EQ(shown(roots.release(outer)),
              (std::vector<std::string>{"unwatch below 1", "unwatch below 3", "unwatch below 2"}));
}

TEST(RootKeeper, AMountChangeTellsTheRootsWhosePathLeadsElsewhere) {
    WatchTable watches;
    RootKeeper roots(watches);
    (void)roots.add("/same", true, 1);
    (void)roots.add("/mounted-over", true, 2);
    (void)roots.add("/unmounted", true, 3);
    (void)roots.add("/to-walk", true);   // its walk is still to come
    (void)roots.add("/file", false, 4);  // a file root: its own watch tells
    (void)roots.add("/gone", true, 6);
    (void)roots.go("/gone");
    const std::map<std::string, int> watch_now = {{"/same", 1},       {"/mounted-over", 12},
                                                  {"/unmounted", -1}, {"/to-walk", 13},
                                                  {"/file", 14},      {"/gone", 15}};
    std::vector<std::string> asked;
    const auto moved = roots.moved_by_mounts([&](const std::string& path) {
        asked.push_back(path);
        return watch_now.at(path);
    });
    EXPECT_EQ(moved, (std::vector<std::string>{"/mounted-over", "/unmounted"}));
    EXPECT_EQ(asked, (std::vector<std::string>{"/mounted-over", "/same", "/unmounted"}));
}

TEST(RootKeeper, AfterLostChangesEachRootThereIsLookedThroughAgain) {
    testing::TempFolder temp;
    const std::string folder = (temp / "folder").string();
    const std::string changed = (temp / "changed").string();
    const std::string reported_file = (temp / "reported").string();
    const std::string gone = (temp / "gone").string();
    const std::string inside = (temp / "folder" / "inside").string();
    fs::create_directory(folder);
    testing::write_file(inside, "x");
    testing::write_file(changed, "x");
    testing::write_file(reported_file, "x");
    const auto now = Reported::WallClock::now();
    Reported reported(now);
    reported.remember({reported_file}, now + std::chrono::hours(1));  // after its last change
    WatchTable watches;
    std::optional<int> replaced;
    ASSERT_TRUE(watches.record_folder(1, folder, replaced));
    RootKeeper roots(watches);
    (void)roots.add(folder, true, 1);
    (void)roots.add(inside, false, 4);  // its folder's walk looks at it
    (void)roots.add(changed, false, 2);
    (void)roots.add(reported_file, false, 3);
    (void)roots.add(gone, true, 5);
    (void)roots.go(gone);
    struct Case {
        const char* name;
        Reported::WallClock::time_point since;
        std::vector<std::string> decided;
    };
    for (const Case& c : std::vector<Case>{
             {"files changed since",
              now - std::chrono::hours(1),
              {"find file changed 2, changed", "walk folder", "find file reported 3"}},
             {"nothing changed since",
              now + std::chrono::hours(1),
              {"find file changed 2", "walk folder", "find file reported 3"}},
         }) {
        const auto decided = roots.recover(c.since, reported);
        EXPECT_EQ(shown(decided), c.decided) << c.name;
        const auto walk = std::find_if(decided.begin(), decided.end(), [](const auto& action) {
            return std::holds_alternative<WalkRoot>(action);
        });
        ASSERT_NE(walk, decided.end()) << c.name;
        const auto& step = std::get<WalkRoot>(*walk).step;
        EXPECT_EQ(step.mode, WalkMode::Recover) << c.name;
        EXPECT_TRUE(step.top) << c.name;
        EXPECT_EQ(step.since, c.since) << c.name;
    }
}

}  // namespace
}  // namespace dovrel::watcher::detail
