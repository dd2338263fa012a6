// The rows a hard kill can leave: written and committed before their action, which then never
// happened. Undo of such a run answers harmlessly and changes no file: a move or group-by whose
// file never left gives its "not in expected state" error, a copy never made counts as undone
// with nothing to remove, a file at the copy's name that is not the copy is left alone, and a
// delete that never happened stays beyond undo with its file in place.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commands_fixture.hpp"
#include "model/rule.hpp"

namespace dovrel::commands::testing {
namespace {

using UndoLeftoverRows = InboxAndOut;

TEST_F(UndoLeftoverRows, UndoAnswersHarmlesslyAndChangesNoFile) {
    const fs::path file = inbox / "a.txt";
    const struct {
        const char* name;
        const char* action_type;
        const char* at_landing;  // what stands at the row's landing path; none when null
        std::string answer;
    } cases[] = {
        {"a move whose file never moved", "move", nullptr,
         "Undid 0 operations with 1 errors. Errors: Cannot undo move: files not in expected "
         "state for " +
             file.native()},
        {"a group-by whose file never moved", "groupby", nullptr,
         "Undid 0 operations with 1 errors. Errors: Cannot undo move: files not in expected "
         "state for " +
             file.native()},
        {"a copy never made", "copy", nullptr, "Successfully undid 1 operations"},
        {"a copy's name taken by a part of a file", "copy", "the or",
         "Undid 0 operations with 1 errors. Errors: Cannot undo copy: files not in expected "
         "state for " +
             file.native()},
        {"a delete that never happened", "delete", nullptr,
         "Undid 0 operations with 1 errors. Errors: Cannot undo delete: " + file.native()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        fs::create_directories(out);
        write_file(file, "the original");
        const fs::path landing = out / "a.txt";
        if (c.at_landing != nullptr)
            write_file(landing, c.at_landing);
        const auto rule = make_rule(c.name, inbox);
        save(rule);
        const std::string details =
            std::string_view(c.action_type) == "delete" ? std::string() : landing.native();
        log(rule.id, file.native(), c.action_type, details);

        EXPECT_EQ(text_answer("undo_run", text_args({{"runId", run_id(rule.id)}})), c.answer);

        EXPECT_EQ(read_file(file), "the original");
        if (c.at_landing != nullptr) {
            EXPECT_EQ(read_file(landing), c.at_landing);
        } else {
            EXPECT_FALSE(exists_here(landing));
        }
    }
}

}  // namespace
}  // namespace dovrel::commands::testing
