#include <gtest/gtest.h>

#include <string>

#include "commands/commands_fixture.hpp"
#include "storage/activity_write.hpp"

namespace dovrel::commands::testing {
namespace {

using model::DateTime;

using RowCorrection = InboxOutAndRule;

// The page names a run by its newest row's timestamp text. When that row is a long copy that
// then fails, its correction keeps the row's time, so the run id the page read before still
// finds the run and undoes the rest of it.
TEST_F(RowCorrection, KeepsTheRowsTimeSoARunIdReadBeforeStillUndoesTheRun) {
    const DateTime moved_at{k20240506T102030, 0};
    const DateTime begun_at{k20240506T102030 + 1, 0};
    write_file(out / "a.txt", "moved a.txt");
    log(rule.id, (inbox / "a.txt").native(), "move", (out / "a.txt").native(), moved_at);
    const auto copy = storage::write_activity(
        pool(),
        storage::NewActivity{rule.id, (inbox / "b.txt").native(), "copy",
                             storage::ActivityResult::Success, (out / "b.txt").native(), begun_at});
    ASSERT_TRUE(copy) << copy.error().message;
    const std::string shown = run_id(rule.id, begun_at);

    ASSERT_TRUE(storage::correct_activity(pool(), *copy, storage::ActivityResult::Error,
                                          "No space left on device"));
    bool found = false;
    for (const auto& entry : log_rows()) {
        if (entry.id != *copy)
            continue;
        found = true;
        EXPECT_EQ(entry.timestamp, storage::stored_date_time(begun_at));
        EXPECT_EQ(entry.details, "No space left on device");
    }
    EXPECT_TRUE(found);

    EXPECT_EQ(text_answer("undo_run", text_args({{"runId", shown}})),
              "Successfully undid 1 operations");
    EXPECT_EQ(read_file(inbox / "a.txt"), "moved a.txt");
}

}  // namespace
}  // namespace dovrel::commands::testing
