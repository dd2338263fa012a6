#include "engine/action_executor.hpp"

#include <tuple>

#include <gtest/gtest.h>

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

        ASSERT_TRUE(execute_actions(*pool, rule, file, watched, ConflictPolicy::KeepBoth));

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

}  // namespace
}  // namespace dovrel::engine
