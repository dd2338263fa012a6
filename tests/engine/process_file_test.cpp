#include "engine/process_file.hpp"

#include <mutex>

#include <gtest/gtest.h>

#include "engine/action_executor.hpp"
#include "engine_fixture.hpp"
#include "util/quoted.hpp"

namespace dovrel::engine {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::exists_here;
using dovrel::testing::read_file;
using dovrel::testing::write_file;
using model::Action;
using storage::ActivityLogEntry;
using testing::EngineFixture;

model::ConditionGroup extension_is(std::string value) {
    model::ConditionGroup group;
    group.conditions.push_back(model::FileExtension{model::StringOperator::Is, std::move(value)});
    return group;
}

class ProcessFile : public EngineFixture {
  protected:
    void run(const fs::path& file) const { process_file(file, *pool, util::Log{}); }

    fs::path file_in_watched(std::string_view name, std::string_view contents = "data") const {
        const auto path = watched / name;
        fs::create_directories(path.parent_path());
        write_file(path, contents);
        return path;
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
        ASSERT_TRUE(pool->execute(storage::kClearActivity));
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
    process_file(file, *pool, log);

    EXPECT_TRUE(exists_here(temp / "first" / "a.pdf"));
    for (const char* never : {"disabled", "txt", "second", "nowhere-out"})
        EXPECT_FALSE(exists_here(temp / never)) << never;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, util::LogLevel::Info);
    EXPECT_EQ(events[0].target, "dovrel_lib::engine");
    EXPECT_EQ(events[0].message, "Rule matched: First for file " + util::quoted(file.native()));

    // Saving the first rule again moves it to the end: now the second one runs.
    save(first);
    process_file(file_in_watched("b.pdf"), *pool, log);
    EXPECT_TRUE(exists_here(temp / "second" / "b.pdf"));
}

TEST_F(ProcessFile, OneUndecodableRuleRowStopsEveryRule) {
    save(make_rule("Good", watched, {model::Move{temp / "out"}}));
    const char* broken[] = {
        "UPDATE rules SET conditions = '{\"operator\":' WHERE name = 'Broken'",
        "UPDATE rules SET id = 'not-a-uuid' WHERE name = 'Broken'",
        "UPDATE rules SET created_at = '2024-01-02T03:04:05+02:00' WHERE name = 'Broken'",
        "UPDATE rules SET priority = 'high' WHERE name = 'Broken'",
    };
    for (const char* damage : broken) {
        SCOPED_TRACE(damage);
        ASSERT_TRUE(pool->execute("DELETE FROM rules WHERE name = 'Broken'"));
        save(make_rule("Broken", temp / "another-folder", {}));
        ASSERT_TRUE(pool->execute(damage));
        const auto file = file_in_watched("a.txt");
        run(file);
        EXPECT_TRUE(exists_here(file));
        EXPECT_TRUE(log_rows().empty());
    }
    // Any zero offset is as good as the stored "+00:00".
    ASSERT_TRUE(pool->execute("DELETE FROM rules WHERE name = 'Broken'"));
    save(make_rule("Zulu", temp / "another-folder", {}));
    ASSERT_TRUE(pool->execute("UPDATE rules SET created_at = '2024-01-02T03:04:05Z'"));
    run(watched / "a.txt");
    EXPECT_TRUE(exists_here(temp / "out" / "a.txt"));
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

TEST_F(ProcessFile, ATargetThatIsTheFileItselfLeavesItAloneAndLogsNothing) {
    // A group or move whose target is where the file already is must not rename it to a
    // numbered name each time its own result comes back as a change.
    const auto grouped = watched / "TXT";
    fs::create_directories(grouped);
    write_file(grouped / "a.txt", "x");
    fs::create_directories(temp / "other");
    fs::create_hard_link(grouped / "a.txt", temp / "other" / "a.txt");
    const struct {
        const char* name;
        Action action;
        fs::path file;
    } cases[] = {
        {"group by extension", model::GroupBy{model::Extension{}}, grouped / "a.txt"},
        {"move into its own folder", model::Move{grouped}, grouped / "a.txt"},
        {"copy into its own folder, trailing slash", model::Copy{grouped.native() + "/"},
         grouped / "a.txt"},
        {"move onto another name of the same file", model::Move{grouped}, temp / "other" / "a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_action(c.action, c.file, watched, ConflictPolicy::KeepBoth), std::nullopt);
    }
    save(make_rule("Group", watched, {model::GroupBy{model::Extension{}}}));
    run(grouped / "a.txt");
    EXPECT_TRUE(exists_here(grouped / "a.txt"));
    EXPECT_FALSE(exists_here(grouped / "a (1).txt"));
    EXPECT_TRUE(log_rows().empty());
}

TEST_F(ProcessFile, DeleteNeverRemovesAFolder) {
    fs::create_directories(watched / "looks-like-a-file.txt" / "inner");
    const auto result = run_action(model::Delete{}, watched / "looks-like-a-file.txt", watched,
                                   ConflictPolicy::KeepBoth);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->is_error);
    EXPECT_EQ(result->details, "Is a directory (os error 21)");
    EXPECT_TRUE(exists_here(watched / "looks-like-a-file.txt" / "inner"));
}

TEST_F(ProcessFile, ARowWhoseRuleIsGoneIsKeptWithoutItsRule) {
    // The rule was deleted (or saved again under a new row) while its actions ran.
    const auto gone = make_rule("Gone", watched, {model::Move{temp / "out"}});
    log_activity(*pool, gone, watched / "a.txt", gone.actions[0],
                 ActionResult{false, (temp / "out" / "a.txt").native()});
    const auto rows = log_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rule_id, std::nullopt);
    EXPECT_EQ(rows[0].action_type, "move");
    EXPECT_EQ(rows[0].details, (temp / "out" / "a.txt").native());
}

TEST_F(ProcessFile, APathThatIsNotUtf8IsLoggedAsLossyText) {
    save(make_rule("Copy", watched, {model::Copy{temp / "copies"}}));
    const auto file = file_in_watched("caf\xE9.txt");
    run(file);
    EXPECT_TRUE(exists_here(temp / "copies" / "caf\xE9.txt"));
    const auto rows = log_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].file_path, (watched / "caf\xEF\xBF\xBD.txt").native());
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
    process_file(file, *pool, util::Log{}, [&](const fs::path& path) { landed.push_back(path); });

    EXPECT_EQ(landed,
              (std::vector<fs::path>{copies / "caf\xE9 (1).txt", watched / "TXT" / "caf\xE9.txt"}));
    EXPECT_EQ(log_rows().size(), 5u);
}

}  // namespace
}  // namespace dovrel::engine
