#include <gtest/gtest.h>

#include <algorithm>

#include "commands/commands_fixture.hpp"
#include "storage/stored_forms.hpp"
#include "util/quoted.hpp"

namespace dovrel::commands::testing {
namespace {

class FolderCommands : public CommandsFixture {
  protected:
    void SetUp() override {
        CommandsFixture::SetUp();
        inbox = temp / "inbox";
        fs::create_directories(inbox);
        sentinels = temp / "sentinels";
        watch(sentinels);
        save(make_rule("move out", inbox, {model::Move{temp / "out"}}));
        save(make_rule("move sentinels out", sentinels, {model::Move{temp / "sentinels-out"}}));
    }

    // Writes a file into `folder` and says whether the event loop moved it out. The loop takes
    // changes one at a time in order, so once a file written after it into another watched
    // folder has been moved, this one's change, if it was seen, has been handled too.
    bool processes(const fs::path& folder) {
        const std::string name = "file-" + std::to_string(++written) + ".txt";
        write_file(folder / name, "x");
        write_file(sentinels / name, "x");
        EXPECT_TRUE(eventually([&] { return exists_here(temp / "sentinels-out" / name); }));
        return !exists_here(folder / name);
    }

    std::string add(const std::string& path) {
        return text_answer("add_watched_folder", text_args({{"path", path}}));
    }
    std::string remove(const std::string& path) {
        return text_answer("remove_watched_folder", text_args({{"path", path}}));
    }
    std::string set_watching(const std::string& path, bool enabled) {
        return answer("set_folder_watching_state", R"({"path":)" + json_text(path) +
                                                       R"(,"enabled":)" +
                                                       (enabled ? "true" : "false") + "}");
    }
    std::vector<model::WatchedFolder> rows_of(const fs::path& folder) {
        std::vector<model::WatchedFolder> found;
        for (auto& row : folder_rows())
            if (row.path == folder.native())
                found.push_back(row);
        return found;
    }

    static std::vector<std::string> names_in(const fs::path& folder) {
        std::vector<std::string> names;
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(folder, missing))
            names.push_back(entry.path().filename().native());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path inbox;
    fs::path sentinels;
    int written = 0;
};

TEST_F(FolderCommands, AnAddedFolderIsListedAndWatched) {
    EXPECT_EQ(add(inbox.native()), "Watching " + inbox.native());
    const auto rows = rows_of(inbox);
    ASSERT_EQ(rows.size(), 1u);
    const auto& id = rows[0].id;
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');  // a version-4 id, in lower-case hyphenated form
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos);
    std::string expected = R"([{"id":)" + json_text(folder_rows()[0].id) + R"(,"path":)" +
                           json_text(folder_rows()[0].path) + R"(,"enabled":true},{"id":)" +
                           json_text(folder_rows()[1].id) + R"(,"path":)" +
                           json_text(folder_rows()[1].path) + R"(,"enabled":true}])";
    EXPECT_EQ(answer("get_watched_folders"), expected);
    EXPECT_TRUE(processes(inbox));
}

TEST_F(FolderCommands, AddingNeedsSomethingAtThePath) {
    EXPECT_EQ(add((temp / "missing").native()), "error: Path does not exist");
    EXPECT_EQ(add(""), "error: Path does not exist");
    EXPECT_EQ(folder_rows().size(), 1u);  // the sentinels' folder alone
    // A regular file passes the check; the watcher watches a file too.
    write_file(temp / "plain.txt", "x");
    EXPECT_EQ(add((temp / "plain.txt").native()), "Watching " + (temp / "plain.txt").native());
}

TEST_F(FolderCommands, AddingAListedFolderAgainLeavesNoSecondWatch) {
    ASSERT_EQ(add(inbox.native()), "Watching " + inbox.native());
    EXPECT_EQ(add(inbox.native()),
              "error: error returned from database: (code: 2067) UNIQUE constraint failed: "
              "watched_folders.path");
    EXPECT_EQ(rows_of(inbox).size(), 1u);
    // One removal ends the one watch there is: listed again without a watch of its own, the
    // folder's new files go unseen.
    ASSERT_EQ(remove(inbox.native()), "Stopped watching " + inbox.native());
    ASSERT_TRUE(
        storage::insert_folder(pool(), model::new_uuid_v4(), inbox.native(), model::now_utc()));
    EXPECT_FALSE(processes(inbox));
}

TEST_F(FolderCommands, AddingAPausedFolderAgainLeavesItPaused) {
    ASSERT_EQ(add(inbox.native()), "Watching " + inbox.native());
    ASSERT_EQ(set_watching(inbox.native(), false), "null");
    EXPECT_EQ(add(inbox.native()),
              "error: error returned from database: (code: 2067) UNIQUE constraint failed: "
              "watched_folders.path");
    EXPECT_FALSE(rows_of(inbox).at(0).enabled);
    EXPECT_FALSE(processes(inbox));
}

// Another spelling of a listed folder is that folder: it is not listed a second time, and
// whichever spelling a command is given, the folder is listed if and only if it is watched.
TEST_F(FolderCommands, EverySpellingOfAFolderIsThatOneFolder) {
    const std::string path = inbox.native();
    const std::string spellings[] = {path + "/", path + "//", path + "/.", path + "/./",
                                     "/" + path};
    const std::string refused =
        "error: error returned from database: (code: 2067) UNIQUE constraint failed: "
        "watched_folders.path";
    for (const auto& spelling : spellings) {
        SCOPED_TRACE(spelling);
        // Added in its one spelling, whichever spelling came.
        ASSERT_EQ(add(spelling), "Watching " + path);
        EXPECT_EQ(rows_of(inbox).size(), 1u);
        EXPECT_EQ(add(path), refused);
        EXPECT_EQ(add(spelling), refused);
        EXPECT_EQ(folder_rows().size(), 2u);  // the sentinels' and this one
        EXPECT_TRUE(processes(inbox));

        ASSERT_EQ(set_watching(spelling, false), "null");
        EXPECT_FALSE(rows_of(inbox).at(0).enabled);
        EXPECT_FALSE(processes(inbox));
        ASSERT_EQ(set_watching(spelling, true), "null");
        EXPECT_TRUE(rows_of(inbox).at(0).enabled);
        EXPECT_TRUE(processes(inbox));

        ASSERT_EQ(remove(spelling), "Stopped watching " + spelling);
        EXPECT_TRUE(rows_of(inbox).empty());
        EXPECT_FALSE(processes(inbox));
    }
}

// A database kept from before may list one folder twice ("W" and "W/"), under one watch:
// the rows act as the one folder they are, and are never rewritten.
TEST_F(FolderCommands, TwoRowsOfOneFolderFromBeforeActAsOne) {
    const std::string path = inbox.native();
    ASSERT_EQ(add(path), "Watching " + path);
    ASSERT_TRUE(storage::insert_folder(pool(), model::new_uuid_v4(), path + "/", model::now_utc()));
    const auto listed = [&] {
        std::vector<std::pair<std::string, bool>> found;
        for (const auto& row : folder_rows())
            if (row.path != sentinels.native())
                found.emplace_back(row.path, row.enabled);
        std::sort(found.begin(), found.end());
        return found;
    };
    using Listed = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(add(path + "/."),
              "error: error returned from database: (code: 2067) UNIQUE constraint failed: "
              "watched_folders.path");

    ASSERT_EQ(set_watching(path + "/", false), "null");
    EXPECT_EQ(listed(), (Listed{{path, false}, {path + "/", false}}));
    EXPECT_FALSE(processes(inbox));
    ASSERT_EQ(set_watching(path, true), "null");
    EXPECT_EQ(listed(), (Listed{{path, true}, {path + "/", true}}));
    EXPECT_TRUE(processes(inbox));

    ASSERT_EQ(remove(path + "/"), "Stopped watching " + path + "/");
    EXPECT_EQ(listed(), Listed{});
    EXPECT_FALSE(processes(inbox));
}

TEST_F(FolderCommands, ARelativeFolderIsRefused) {
    for (const std::string relative : {"inbox", "./inbox", "~/inbox", ".", "..", "inbox/"}) {
        EXPECT_EQ(add(relative), "error: A watched folder must be an absolute path, not " +
                                     util::quoted(relative));
        EXPECT_EQ(
            set_watching(relative, true),
            "error: A watched folder must be an absolute path, not " + util::quoted(relative));
    }
    EXPECT_EQ(folder_rows().size(), 1u);  // the sentinels' folder alone
}

TEST_F(FolderCommands, PausingStopsTheWatchAndResumingStartsItAgain) {
    ASSERT_EQ(add(inbox.native()), "Watching " + inbox.native());
    EXPECT_EQ(set_watching(inbox.native(), false), "null");
    EXPECT_FALSE(rows_of(inbox).at(0).enabled);
    EXPECT_FALSE(processes(inbox));

    EXPECT_EQ(set_watching(inbox.native(), true), "null");
    EXPECT_TRUE(rows_of(inbox).at(0).enabled);
    EXPECT_TRUE(processes(inbox));
}

TEST_F(FolderCommands, APauseStopsTheWorkOfABurstAtOnceAndAManualRunStillRuns) {
    // A burst renamed in, paused while the event loop is moving it out: once the pause has
    // answered, no row is written and no file is moved for the changes noticed before it.
    const fs::path staging = temp / "staging";
    const fs::path out = temp / "out";
    fs::create_directories(staging);
    constexpr int kFiles = 3'000;
    for (int i = 0; i < kFiles; ++i)
        write_file(staging / ("f" + std::to_string(i) + ".txt"), std::to_string(i));
    ASSERT_EQ(add(inbox.native()), "Watching " + inbox.native());
    for (int i = 0; i < kFiles; ++i) {
        const auto name = "f" + std::to_string(i) + ".txt";
        fs::rename(staging / name, inbox / name);
    }
    ASSERT_TRUE(eventually([&] { return fs::exists(out) && !fs::is_empty(out); }));

    ASSERT_EQ(set_watching(inbox.native(), false), "null");
    const std::string answered = storage::stored_date_time(model::now_utc());
    const auto moved_then = names_in(out);
    // The event loop takes changes in order: once a file written now into another watched
    // folder is handled, every change of the burst has reached it and been passed over.
    write_file(sentinels / "after-pause.txt", "x");
    ASSERT_TRUE(
        eventually([&] { return exists_here(temp / "sentinels-out" / "after-pause.txt"); }));

    EXPECT_EQ(names_in(out), moved_then);
    // The rows of the burst (the sentinel's own row comes after the answer, rightly).
    const std::string prefix = inbox.native() + "/";
    const auto later = pool().fetch_all(
        "SELECT COUNT(*) FROM activity_log WHERE timestamp > ? AND substr(file_path, 1, ?) = ?",
        answered, static_cast<std::int64_t>(prefix.size()), prefix);
    ASSERT_TRUE(later) << later.error().message;
    EXPECT_EQ(later->at(0).get_at<std::int64_t>(0).value_or(-1), 0);
    std::size_t burst_rows = 0;
    for (const auto& row : log_rows()) {
        if (!row.file_path.starts_with(prefix))
            continue;
        ++burst_rows;
        EXPECT_TRUE(exists_here(row.details.value_or(""))) << row.file_path;
    }
    EXPECT_EQ(burst_rows, moved_then.size());
    EXPECT_EQ(moved_then.size() + names_in(inbox).size(), static_cast<std::size_t>(kFiles));

    // The user's own run over the paused folder still runs.
    const auto left = names_in(inbox).size();
    EXPECT_EQ(text_answer("run_rules_on_folder", text_args({{"folderPath", inbox.native()}})),
              "Processed " + std::to_string(left) + " files in " + inbox.native());
    EXPECT_EQ(names_in(out).size(), static_cast<std::size_t>(kFiles));
}

TEST_F(FolderCommands, ResumingAVanishedFolderFailsAndKeepsTheFlag) {
    ASSERT_EQ(add(inbox.native()), "Watching " + inbox.native());
    ASSERT_EQ(set_watching(inbox.native(), false), "null");
    fs::remove_all(inbox);
    EXPECT_EQ(set_watching(inbox.native(), true),
              "error: Input watch path is neither a file nor a directory. about [" +
                  util::quoted(inbox.native()) + "]");
    EXPECT_FALSE(rows_of(inbox).at(0).enabled);
}

TEST_F(FolderCommands, APathWithoutARowChangesNoRow) {
    EXPECT_EQ(set_watching(inbox.native(), true), "null");
    EXPECT_EQ(set_watching(inbox.native(), false), "null");
    EXPECT_TRUE(rows_of(inbox).empty());
    EXPECT_EQ(remove("/nowhere/at/all"), "Stopped watching /nowhere/at/all");
}

TEST_F(FolderCommands, RemovingKeepsTheFolderRulesAndLog) {
    ASSERT_EQ(add(inbox.native()), "Watching " + inbox.native());
    log(std::nullopt, (inbox / "a.txt").native(), "move", "/out/a.txt");
    fs::remove_all(inbox);  // gone from the disk: it can still be removed
    EXPECT_EQ(remove(inbox.native()), "Stopped watching " + inbox.native());
    EXPECT_TRUE(rows_of(inbox).empty());
    EXPECT_EQ(log_rows().size(), 1u);
    const auto rules = answer("get_rules");
    EXPECT_NE(rules.find(R"("name":"move out")"), std::string::npos) << rules;
}

}  // namespace
}  // namespace dovrel::commands::testing
