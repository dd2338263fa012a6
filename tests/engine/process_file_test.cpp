#include "engine/process_file.hpp"

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "engine/action_executor.hpp"
#include "engine_fixture.hpp"
#include "storage/activity_table.hpp"
#include "storage/sqlite.hpp"
#include "storage/stored_forms.hpp"
#include "util/quoted.hpp"

namespace dovrel::engine {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::exists_here;
using dovrel::testing::extension_is;
using dovrel::testing::read_file;
using dovrel::testing::write_file;
using model::Action;
using model::ActivityLogEntry;
using testing::EngineFixture;

class ProcessFile : public EngineFixture {
  protected:
    void run(const fs::path& file) const {
        const auto done = process_file(file, *pool, util::Log{});
        ASSERT_TRUE(done) << done.error().message;
    }

    fs::path file_in_watched(std::string_view name, std::string_view contents = "data") const {
        const auto path = watched / name;
        fs::create_directories(path.parent_path());
        write_file(path, contents);
        return path;
    }

    // Hands the engine `file`, then, as the watcher would, every file that the engine put
    // somewhere (the landing path of each success row), until none is left. Rounds are
    // counted, so an engine that keeps processing its own results fails instead of hanging.
    void run_as_watched(const fs::path& file) const {
        std::deque<fs::path> pending{file};
        std::size_t rows_seen = 0;
        for (int round = 0; !pending.empty(); ++round) {
            ASSERT_LT(round, 20) << "the engine keeps processing its own results";
            run(pending.front());
            pending.pop_front();
            const auto rows = log_rows();
            for (; rows_seen < rows.size(); ++rows_seen) {
                const auto& row = rows[rows_seen];
                const bool lands = row.action_type == "move" || row.action_type == "copy" ||
                                   row.action_type == "groupby";
                if (lands && row.result == "success")
                    pending.emplace_back(row.details.value_or(""));
            }
        }
    }

    static std::string not_found(const fs::path& path) {
        return "File not found: " + util::quoted(path.native());
    }
};

TEST_F(ProcessFile, CopyThenMoveLogsBothLandingPaths) {
    const auto backup = temp / "backup";
    const auto archive = temp / "nested" / "archive";  // missing folders are made
    const auto rule = make_rule("Keep", watched, {model::Copy{backup}, model::Move{archive}});
    save(rule);
    const auto file = file_in_watched("report.pdf", "pdf bytes");

    run(file);

    EXPECT_EQ(read_file(backup / "report.pdf"), "pdf bytes");
    EXPECT_EQ(read_file(archive / "report.pdf"), "pdf bytes");
    EXPECT_FALSE(exists_here(file));
    const auto rows = log_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].action_type, "copy");
    EXPECT_EQ(rows[0].details, (backup / "report.pdf").native());
    EXPECT_EQ(rows[1].action_type, "move");
    EXPECT_EQ(rows[1].details, (archive / "report.pdf").native());
    for (const auto& row : rows) {
        EXPECT_EQ(row.result, "success");
        EXPECT_EQ(row.rule_id, storage::stored_id(rule.id));
        EXPECT_EQ(row.file_path, file.native());
        EXPECT_FALSE(row.is_undone);
        EXPECT_TRUE(row.timestamp.ends_with("+00:00")) << row.timestamp;
    }
    EXPECT_LE(rows[0].timestamp, rows[1].timestamp);
}

TEST_F(ProcessFile, LaterActionsWorkOnTheOriginalPath) {
    struct Case {
        const char* name;
        std::vector<Action> actions;
        std::vector<std::string> types;
    };
    const auto elsewhere = temp / "elsewhere";
    const Case cases[] = {
        {"move then copy",
         {model::Move{elsewhere}, model::Copy{temp / "copies"}},
         {"move", "copy"}},
        {"delete then move", {model::Delete{}, model::Move{elsewhere}}, {"delete", "move"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pool->execute("DELETE FROM rules"));
        ASSERT_TRUE(storage::clear_activity(*pool));
        save(make_rule(c.name, watched, c.actions));
        const auto file = file_in_watched("a.txt");

        run(file);

        const auto rows = log_rows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].action_type, c.types[0]);
        EXPECT_EQ(rows[0].result, "success");
        EXPECT_EQ(rows[1].action_type, c.types[1]);
        EXPECT_EQ(rows[1].result, "error");
        EXPECT_EQ(rows[1].details, not_found(file));
        EXPECT_FALSE(exists_here(temp / "copies" / "a.txt"));
        fs::remove_all(elsewhere);
    }
    // A delete's success row has empty details, not NULL.
    EXPECT_EQ(log_rows()[0].details, std::optional<std::string>(""));
}

TEST_F(ProcessFile, RenameChangesNothingAndLogsAnEmptySuccess) {
    save(make_rule("Rename", watched, {model::Rename{"{name}-x"}}));
    const auto file = file_in_watched("a.txt");
    run(file);
    EXPECT_TRUE(exists_here(file));
    const auto rows = log_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].action_type, "rename");
    EXPECT_EQ(rows[0].result, "success");
    EXPECT_EQ(rows[0].details, std::optional<std::string>(""));
}

TEST_F(ProcessFile, GroupByFromASubFolderLandsUnderTheWatchedFolder) {
    save(make_rule("Group", watched, {model::GroupBy{model::Extension{}}}));
    const auto file = file_in_watched("sub/a.pdf");
    run(file);
    EXPECT_TRUE(exists_here(watched / "PDF" / "a.pdf"));
    const auto rows = log_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].action_type, "groupby");
    EXPECT_EQ(rows[0].details, (watched / "PDF" / "a.pdf").native());
}

TEST_F(ProcessFile, ARefusedDatePatternIsAnErrorRowAndCreatesNothing) {
    save(make_rule("Dates", watched, {model::GroupBy{model::Date{"%Y-%"}}}));
    const auto file = file_in_watched("a.txt");
    run(file);
    EXPECT_TRUE(exists_here(file));
    EXPECT_EQ(std::distance(fs::directory_iterator(watched), fs::directory_iterator()), 1);
    const auto rows = log_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].action_type, "groupby");
    EXPECT_EQ(rows[0].result, "error");
    EXPECT_FALSE(rows[0].details.value_or("").empty());
}

TEST_F(ProcessFile, ATakenTargetGetsTheNextNumberedName) {
    const auto archive = temp / "archive";
    fs::create_directories(archive);
    write_file(archive / "report.pdf", "older");
    save(make_rule("Archive", watched, {model::Move{archive}}));
    run(file_in_watched("report.pdf", "newer"));
    EXPECT_EQ(read_file(archive / "report.pdf"), "older");
    EXPECT_EQ(read_file(archive / "report (1).pdf"), "newer");
    EXPECT_EQ(log_rows().at(0).details, (archive / "report (1).pdf").native());
}

TEST_F(ProcessFile, TheFirstFolderInPathOrderOwnsTheFile) {
    // "/w" comes before "/w/in" in the folder table's order, so it owns files of both.
    const auto inner = watched / "in";
    add_folder(inner);
    save(make_rule("Inner", inner, {model::Move{temp / "from-inner"}}));
    save(make_rule("Outer", watched, {model::Move{temp / "from-outer"}}));
    const auto file = file_in_watched("in/a.txt");
    run(file);
    EXPECT_TRUE(exists_here(temp / "from-outer" / "a.txt"));
    EXPECT_FALSE(exists_here(temp / "from-inner"));
}

TEST_F(ProcessFile, RulesRunInTableOrderEnabledOnlyFirstMatchWins) {
    auto disabled = make_rule("Disabled", watched, {model::Move{temp / "disabled"}});
    disabled.enabled = false;
    save(disabled);
    save(make_rule("Other extension", watched, {model::Move{temp / "txt"}}, extension_is("txt")));
    const auto first =
        make_rule("First", watched, {model::Move{temp / "first"}}, extension_is("PDF"));
    save(first);
    save(make_rule("Second", watched, {model::Move{temp / "second"}}, extension_is("pdf")));
    save(make_rule("Other folder", temp / "nowhere", {model::Move{temp / "nowhere-out"}}));

    std::mutex mutex;
    std::vector<util::LogEvent> events;
    const util::Log log([&](const util::LogEvent& e) {
        const std::lock_guard lock(mutex);
        events.push_back(e);
    });
    const auto file = file_in_watched("a.pdf");
    ASSERT_TRUE(process_file(file, *pool, log));

    EXPECT_TRUE(exists_here(temp / "first" / "a.pdf"));
    for (const char* never : {"disabled", "txt", "second", "nowhere-out"})
        EXPECT_FALSE(exists_here(temp / never)) << never;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, util::LogLevel::Info);
    EXPECT_EQ(events[0].target, "dovrel_lib::engine");
    EXPECT_EQ(events[0].message, "Rule matched: First for file " + util::quoted(file.native()));

    // Saving the first rule again moves it to the end: now the second one runs.
    save(first);
    ASSERT_TRUE(process_file(file_in_watched("b.pdf"), *pool, log));
    EXPECT_TRUE(exists_here(temp / "second" / "b.pdf"));
}

// Each row is decoded on its own: a damaged one, here of another folder, is passed over and
// named, and the good rule runs.
TEST_F(ProcessFile, AnUndecodableRuleRowStopsOnlyItself) {
    save(make_rule("Good", watched, {model::Move{temp / "out"}}));
    const struct {
        const char* damage;
        const char* reason;
    } broken[] = {
        {"UPDATE rules SET conditions = '{\"operator\":' WHERE name = 'Broken'",
         "EOF while parsing a value at line 1 column 12"},
        {"UPDATE rules SET id = 'not-a-uuid' WHERE name = 'Broken'", "invalid character: "},
        // The engine reads dates in UTC alone.
        {"UPDATE rules SET created_at = '2024-01-02T03:04:05+02:00' WHERE name = 'Broken'", ""},
        {"UPDATE rules SET priority = 'high' WHERE name = 'Broken'",
         "error occurred while decoding column \"priority\": "},
    };
    int files = 0;
    for (const auto& [damage, reason] : broken) {
        SCOPED_TRACE(damage);
        ASSERT_TRUE(pool->execute("DELETE FROM rules WHERE name = 'Broken'"));
        save(make_rule("Broken", temp / "another-folder", {}));
        ASSERT_TRUE(pool->execute(damage));
        std::vector<std::string> warnings;
        const util::Log log([&](const util::LogEvent& e) {
            if (e.level == util::LogLevel::Warn)
                warnings.push_back(e.message);
        });
        const std::string name = "a" + std::to_string(++files) + ".txt";
        ASSERT_TRUE(process_file(file_in_watched(name), *pool, log));
        EXPECT_TRUE(exists_here(temp / "out" / name));
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(" cannot be read and is passed over: " + std::string(reason)),
                  std::string::npos)
            << warnings[0];
    }
    // Any zero offset is as good as the stored "+00:00".
    ASSERT_TRUE(pool->execute("DELETE FROM rules WHERE name = 'Broken'"));
    save(make_rule("Zulu", temp / "another-folder", {}));
    ASSERT_TRUE(pool->execute("UPDATE rules SET created_at = '2024-01-02T03:04:05Z'"));
    run(file_in_watched("zulu.txt"));
    EXPECT_TRUE(exists_here(temp / "out" / "zulu.txt"));
}

TEST_F(ProcessFile, PassesOverWhatIsNotARegularFileOrNotWatched) {
    save(make_rule("All", watched, {model::Delete{}}));
    fs::create_directories(watched / "folder.txt");
    run(watched / "folder.txt");
    run(watched / "missing.txt");
    const auto outside = temp / "outside.txt";
    write_file(outside, "x");
    run(outside);
    EXPECT_TRUE(exists_here(watched / "folder.txt"));
    EXPECT_TRUE(exists_here(outside));
    EXPECT_TRUE(log_rows().empty());
}

TEST_F(ProcessFile, ARuleThatWouldPutTheFileAtItsOwnPlaceLeavesItAlone) {
    // Any Move, Copy or GroupBy of the rule whose target is where the file already is stops
    // the whole rule, the actions before it included: the file is not renamed to a numbered
    // name each time its own result comes back, and not deleted after the copy that it is.
    const auto grouped = watched / "TXT";
    fs::create_directories(grouped);
    const auto file = grouped / "a.txt";
    write_file(file, "x");
    fs::create_directories(temp / "other");
    const auto hard = temp / "other" / "a.txt";
    fs::create_hard_link(file, hard);
    const struct {
        const char* name;
        std::vector<Action> actions;
        fs::path file;
    } cases[] = {
        {"group by extension", {model::GroupBy{model::Extension{}}}, file},
        {"move into its own folder", {model::Move{grouped}}, file},
        {"copy into its own folder, trailing slash", {model::Copy{grouped.native() + "/"}}, file},
        {"move onto another name of the same file", {model::Move{grouped}}, hard},
        {"delete before a group", {model::Delete{}, model::GroupBy{model::Extension{}}}, file},
        {"copy elsewhere, then delete, then copy onto itself",
         {model::Copy{temp / "copies"}, model::Delete{}, model::Copy{grouped}},
         file},
        {"rename, then a move onto itself", {model::Rename{"x"}, model::Move{grouped}}, file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pool->execute("DELETE FROM rules"));
        save(make_rule(c.name, watched, c.actions));
        run(c.file);
        EXPECT_EQ(read_file(file), "x");
        EXPECT_EQ(read_file(hard), "x");
        EXPECT_EQ(std::distance(fs::directory_iterator(grouped), fs::directory_iterator()), 1);
        EXPECT_FALSE(exists_here(temp / "copies"));
        EXPECT_TRUE(log_rows().empty());
    }
}

// The rules people write when a move between drives is refused: a copy, then a delete.
// Handed the user's file and then every file the engine made (as the watcher hands them on),
// each ends with exactly one whole copy of the file.
TEST_F(ProcessFile, CopyOrGroupThenDeleteNeverLosesTheOnlyCopy) {
    using Row = std::tuple<std::string, std::string, std::string>;  // type, result, details
    const struct {
        const char* name;
        std::vector<Action> actions;
        fs::path lands;  // the one copy at the end
        std::vector<Row> rows;
    } cases[] = {
        {"copy into its own watched folder, delete",
         {model::Copy{watched}, model::Delete{}},
         watched / "a.txt",
         {}},
        {"copy into a sub-folder, delete",
         {model::Copy{watched / "archive"}, model::Delete{}},
         watched / "archive" / "a.txt",
         {{"copy", "success", (watched / "archive" / "a.txt").native()},
          {"delete", "success", ""}}},
        {"group, delete",
         {model::GroupBy{model::Extension{}}, model::Delete{}},
         watched / "TXT" / "a.txt",
         {{"groupby", "success", (watched / "TXT" / "a.txt").native()},
          {"delete", "error", "No such file or directory (os error 2)"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pool->execute("DELETE FROM rules"));
        ASSERT_TRUE(storage::clear_activity(*pool));
        fs::remove_all(watched);
        fs::create_directories(watched);
        save(make_rule(c.name, watched, c.actions));

        run_as_watched(file_in_watched("a.txt", "the only copy"));

        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(watched))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        EXPECT_EQ(files, std::vector<fs::path>{c.lands});
        EXPECT_EQ(read_file(c.lands), "the only copy");
        std::vector<Row> rows;
        for (const auto& row : log_rows())
            rows.emplace_back(row.action_type, row.result, row.details.value_or("(null)"));
        EXPECT_EQ(rows, c.rows);
    }
}

// The race of a small file renamed over the watched name and a large one renamed over it a
// moment later, while the engine handles the small one under a Delete rule for small files:
// however the steps fall, the large file is never deleted, and a Delete that found it in
// place of the small one says so.
TEST_F(ProcessFile, ADeleteRacingAReplacementNeverRemovesTheReplacement) {
    model::ConditionGroup small;
    small.conditions.push_back(model::FileSize{model::LessThan{}, 1000});
    save(make_rule("Small ones out", watched, {model::Delete{}}, small));
    const auto file = watched / "incoming.bin";
    const std::string large(50'000, 'L');
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        write_file(temp / "small.bin", "small");
        write_file(temp / "large.bin", large);
        fs::rename(temp / "small.bin", file);
        std::jthread engine([&] { EXPECT_TRUE(process_file(file, *pool, util::Log{})); });
        fs::rename(temp / "large.bin", file);
        engine.join();

        ASSERT_EQ(read_file(file), large);
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(watched))
            ++entries;
        ASSERT_EQ(entries, 1u);
        fs::remove(file);
    }
    for (const auto& row : log_rows()) {
        if (row.result == "error") {
            EXPECT_EQ(row.details, "Not deleted: the file changed after it was checked");
        } else {
            EXPECT_EQ(row.result, "success");
        }
    }
}

TEST_F(ProcessFile, DeleteNeverRemovesAFolder) {
    fs::create_directories(watched / "looks-like-a-file.txt" / "inner");
    const auto result = run_action(model::Delete{}, watched / "looks-like-a-file.txt", watched,
                                   ConflictPolicy::KeepBoth);
    EXPECT_TRUE(result.is_error);
    EXPECT_EQ(result.details, "Is a directory (os error 21)");
    EXPECT_TRUE(exists_here(watched / "looks-like-a-file.txt" / "inner"));
}

TEST_F(ProcessFile, ARowWhoseRuleIsGoneIsKeptWithoutItsRule) {
    // The rule was deleted (or saved again under a new row) while its actions ran.
    const auto gone = make_rule("Gone", watched, {model::Move{temp / "out"}});
    ASSERT_TRUE(log_activity(*pool, gone, watched / "a.txt", gone.actions[0],
                             ActionResult{false, (temp / "out" / "a.txt").native()}));
    const auto rows = log_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rule_id, std::nullopt);
    EXPECT_EQ(rows[0].action_type, "move");
    EXPECT_EQ(rows[0].details, (temp / "out" / "a.txt").native());
}

TEST_F(ProcessFile, ARowRefusedByABusyDatabaseIsWrittenOnceItIsFree) {
    const auto rule = make_rule("Busy", watched, {model::Delete{}});
    save(rule);
    // The engine's side: one connection, whose busy time-out is made short so that the lock
    // below outlasts it and the insert is refused as "database is locked".
    auto engine_pool =
        storage::init_database(temp / "data", storage::PoolOptions{.max_connections = 1});
    ASSERT_TRUE(engine_pool) << engine_pool.error().message;
    {
        auto connection = engine_pool->acquire();
        ASSERT_TRUE(connection);
        ASSERT_TRUE((*connection)->execute_script("PRAGMA busy_timeout = 20"));
    }
    // Another connection holds the write lock for a moment.
    auto holder = storage::Connection::open(temp / "data" / storage::kDatabaseFileName);
    ASSERT_TRUE(holder) << holder.error().message;
    ASSERT_TRUE(holder->execute_script("BEGIN IMMEDIATE"));
    std::jthread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(holder->execute_script("COMMIT"));
    });

    EXPECT_TRUE(
        log_activity(*engine_pool, rule, watched / "a.txt", rule.actions[0], ActionResult{}));
    release.join();

    const auto rows = log_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rule_id, storage::stored_id(rule.id));
    EXPECT_EQ(rows[0].action_type, "delete");
    EXPECT_EQ(rows[0].result, "success");
}

TEST_F(ProcessFile, APathThatIsNotUtf8IsLoggedByItsExactBytes) {
    save(make_rule("Copy", watched, {model::Copy{temp / "copies"}}));
    const auto file = file_in_watched("caf\xE9.txt");
    run(file);
    EXPECT_TRUE(exists_here(temp / "copies" / "caf\xE9.txt"));
    const auto rows = log_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].file_path, file.native());
    EXPECT_EQ(rows[0].details, (temp / "copies" / "caf\xE9.txt").native());
}

TEST_F(ProcessFile, TellsWhereEachActionPutTheFileExactly) {
    // The copy and the group-by name their landing paths exactly, a numbered one included and
    // a name that is not UTF-8 as it is; the actions that fail once the file has gone name
    // none.
    const auto copies = temp / "copies";
    fs::create_directories(copies);
    write_file(copies / "caf\xE9.txt", "taken");
    save(make_rule("All", watched,
                   {model::Copy{copies}, model::GroupBy{model::Extension{}},
                    model::Move{temp / "archive"}, model::Copy{temp / "never"}, model::Delete{}}));
    const auto file = file_in_watched("caf\xE9.txt");
    std::vector<fs::path> landed;
    ASSERT_TRUE(process_file(file, *pool, util::Log{},
                             [&](const fs::path& path) { landed.push_back(path); }));

    EXPECT_EQ(landed,
              (std::vector<fs::path>{copies / "caf\xE9 (1).txt", watched / "TXT" / "caf\xE9.txt"}));
    EXPECT_EQ(log_rows().size(), 5u);
}

}  // namespace
}  // namespace dovrel::engine
