#include "engine/action_executor.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>

#include "engine/condition_eval.hpp"
#include "engine/judged_removal.hpp"
#include "engine/process_file.hpp"
#include "engine_fixture.hpp"
#include "storage/activity_table.hpp"

namespace dovrel::engine {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::exists_here;
using dovrel::testing::read_file;
using dovrel::testing::write_file;
using model::Action;
using testing::EngineFixture;

using ActionExecutor = EngineFixture;

// A Delete after a Copy that failed would destroy the only copy of the file, so it is held
// back; a Delete after a Copy that worked, or with no Copy before it, runs.
TEST_F(ActionExecutor, DeleteRunsOnlyWhenNoEarlierCopyFailed) {
    using Row = std::tuple<std::string, std::string, std::string>;  // type, result, details
    // A folder cannot be made under a regular file, so a copy into it fails.
    const auto blocker = temp / "plain-file";
    write_file(blocker, "not a folder");
    const auto unreachable = blocker / "backup";
    const auto backup = temp / "backup";
    const auto file = watched / "a.txt";
    const std::string held_back = "Not deleted: an earlier copy of this rule failed";
    const std::string not_a_folder = "Not a directory (os error 20)";
    const struct {
        const char* name;
        std::vector<Action> actions;
        bool file_stays;
        std::vector<fs::path> copies;
        std::vector<Row> rows;
    } cases[] = {
        {"failed copy, delete",
         {model::Copy{unreachable}, model::Delete{}},
         true,
         {},
         {{"copy", "error", not_a_folder}, {"delete", "error", held_back}}},
        {"good copy, failed copy, move, delete",
         {model::Copy{backup}, model::Copy{unreachable}, model::Move{temp / "moved"},
          model::Delete{}},
         false,
         {backup / "a.txt", temp / "moved" / "a.txt"},
         {{"copy", "success", (backup / "a.txt").native()},
          {"copy", "error", not_a_folder},
          {"move", "success", (temp / "moved" / "a.txt").native()},
          {"delete", "error", held_back}}},
        {"good copy, delete",
         {model::Copy{backup}, model::Delete{}},
         false,
         {backup / "a.txt"},
         {{"copy", "success", (backup / "a.txt").native()}, {"delete", "success", ""}}},
        {"delete alone", {model::Delete{}}, false, {}, {{"delete", "success", ""}}},
        // The removal fails (the file has been moved): its row, committed first, is put right.
        {"move, delete",
         {model::Move{temp / "moved"}, model::Delete{}},
         false,
         {temp / "moved" / "a.txt"},
         {{"move", "success", (temp / "moved" / "a.txt").native()},
          {"delete", "error", "No such file or directory (os error 2)"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(storage::clear_activity(*pool));
        fs::remove_all(backup);
        fs::remove_all(temp / "moved");
        write_file(file, "the only copy");
        const auto rule = make_rule(c.name, watched, c.actions);
        save(rule);

        const auto judged = read_status(file);
        ASSERT_TRUE(judged);
        ASSERT_TRUE(execute_actions(*pool, rule, file, *judged, watched));

        EXPECT_EQ(exists_here(file), c.file_stays);
        if (c.file_stays) {
            EXPECT_EQ(read_file(file), "the only copy");
        }
        for (const auto& copy : c.copies)
            EXPECT_EQ(read_file(copy), "the only copy") << copy;
        EXPECT_EQ(read_file(blocker), "not a folder");
        std::vector<Row> rows;
        for (const auto& row : log_rows())
            rows.emplace_back(row.action_type, row.result, row.details.value_or("(null)"));
        EXPECT_EQ(rows, c.rows);
    }
}

model::ConditionGroup size_is(model::NumericOperator op, std::uint64_t bytes) {
    model::ConditionGroup group;
    group.conditions.push_back(model::FileSize{op, bytes});
    return group;
}

// The names in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

// Between the conditions' look at the file and its Delete, the file is replaced by one the
// rule would not have chosen (renamed over its name, or written to where it stands): that one
// stays, under its name, and the Delete's row is an error that says why. Unchanged, the judged
// file is deleted as ever.
TEST_F(ActionExecutor, DeleteRemovesOnlyTheVersionThatWasJudged) {
    const auto file = watched / "a.bin";
    const auto staged = temp / "staged.bin";
    const auto rename_over = [&](std::size_t size) {
        return [&, size] {
            write_file(staged, std::string(size, 'n'));
            fs::rename(staged, file);
        };
    };
    const auto rewrite_in_place = [&](std::size_t size) {
        return [&, size] {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << std::string(size, 'n');
        };
    };
    const std::string changed = "Not deleted: the file changed after it was checked";
    const struct {
        const char* name;
        model::ConditionGroup condition;
        std::size_t first_size;
        std::function<void()> replace;  // none: the file stays as judged
        std::size_t final_size;
    } cases[] = {
        {"under 1,000 bytes, a 50 kB file renamed over it", size_is(model::LessThan{}, 1000), 10,
         rename_over(50'000), 50'000},
        {"under 1,000 bytes, grown where it stands", size_is(model::LessThan{}, 1000), 10,
         rewrite_in_place(2'000), 2'000},
        {"over 1,000 bytes, a small file renamed over it", size_is(model::GreaterThan{}, 1000),
         5'000, rename_over(10), 10},
        {"over 1,000 bytes, cut short where it stands", size_is(model::GreaterThan{}, 1000), 5'000,
         rewrite_in_place(10), 10},
        {"exactly 4 bytes, a 5-byte file renamed over it", size_is(model::Equals{}, 4), 4,
         rename_over(5), 5},
        {"unchanged", size_is(model::LessThan{}, 1000), 10, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(storage::clear_activity(*pool));
        write_file(file, std::string(c.first_size, 'j'));
        const auto judged = read_status(file);
        ASSERT_TRUE(judged);
        ASSERT_TRUE(evaluate_group(c.condition, FileFacts(file, *judged)));
        const auto rule = make_rule(c.name, watched, {model::Delete{}}, c.condition);
        save(rule);
        if (c.replace) {
            c.replace();
            ASSERT_FALSE(evaluate_group(c.condition, file)) << "the replacement must not match";
        }

        ASSERT_TRUE(execute_actions(*pool, rule, file, *judged, watched));

        const auto rows = log_rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].action_type, "delete");
        if (c.replace) {
            EXPECT_EQ(read_file(file), std::string(c.final_size, 'n'));
            EXPECT_EQ(names_in(watched), std::vector<std::string>{"a.bin"});
            EXPECT_EQ(rows[0].result, "error");
            EXPECT_EQ(rows[0].details, changed);
        } else {
            EXPECT_TRUE(names_in(watched).empty());
            EXPECT_EQ(rows[0].result, "success");
            EXPECT_EQ(rows[0].details, "");
        }
        std::error_code ignored;
        fs::remove(file, ignored);
    }
}

// The private name a Delete gives the file it takes away: hidden, beginning with the prefix
// the engine passes over, and carrying the file's name where that fits.
TEST_F(ActionExecutor, NoRuleActsOnAFileLeftUnderTheDeletesPrivateName) {
    const std::string left = std::string(kRemovalPrefix) + "Ab12Cd-report.pdf";
    write_file(watched / left, "a whole file a hard kill left behind");
    save(make_rule("everything", watched, {model::Move{temp / "out"}}));
    ASSERT_TRUE(process_file(watched / left, *pool, util::Log{}));
    EXPECT_EQ(read_file(watched / left), "a whole file a hard kill left behind");
    EXPECT_TRUE(log_rows().empty());
}

}  // namespace
}  // namespace dovrel::engine
