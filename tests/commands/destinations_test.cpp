// A Move or Copy puts its file into the folder its destination names, and only an absolute
// path names one folder whatever folder the program was started from. Each test runs with the
// working folder set to an empty folder of its own, to see that nothing ever lands there.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_state.hpp"
#include "commands/commands_fixture.hpp"
#include "util/quoted.hpp"

namespace dovrel::commands::testing {
namespace {

using dovrel::testing::extension_is;

std::string refusal(const std::string& destination) {
    return "The destination of a Move or Copy must be an absolute folder path, not " +
           util::quoted(destination);
}

// Every entry below `folder`, by its path relative to it.
std::vector<std::string> entries_below(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        found.push_back(fs::relative(entry.path(), folder).native());
    std::sort(found.begin(), found.end());
    return found;
}

class Destinations : public InboxAndOut {
  protected:
    void SetUp() override {
        InboxAndOut::SetUp();
        working = temp / "working" / "here";
        fs::create_directories(working);
        started_in = fs::current_path();
        fs::current_path(working);
        // Listed and not watched: only the test hands its files to the engine.
        ASSERT_TRUE(
            storage::insert_folder(pool(), model::new_uuid_v4(), inbox.native(), model::now_utc()));
    }
    void TearDown() override {
        fs::current_path(started_in);
        InboxAndOut::TearDown();
    }

    fs::path working;
    fs::path started_in;
};

TEST_F(Destinations, OnlyAnAbsoluteDestinationIsSavedOrCarriedOut) {
    struct Case {
        std::string destination;
        bool absolute;
    };
    const Case cases[] = {
        {"Sorted", false}, {"", false},         {".", false},     {"..", false},
        {"~/x", false},    {"./Sorted", false}, {"../..", false}, {out.native(), true},
    };
    int file = 0;
    for (const auto& c : cases) {
        for (const bool copy : {false, true}) {
            SCOPED_TRACE((copy ? "copy to " : "move to ") + util::quoted(c.destination));
            model::Action action = copy ? model::Action(model::Copy{c.destination})
                                        : model::Action(model::Move{c.destination});
            const auto rule = make_rule("r", inbox, {action}, extension_is("txt"));
            EXPECT_EQ(text_answer("save_rule", text_args({{"ruleJson", rule_json(rule)}})),
                      c.absolute ? "Rule saved" : "error: " + refusal(c.destination));
            if (!c.absolute) {
                EXPECT_EQ(answer("get_rules"), "[]");  // nothing stored
                save(rule);                            // as a rule stored before would be
            }

            const std::string name = "f" + std::to_string(++file) + ".txt";
            write_file(inbox / name, "x");
            ASSERT_TRUE(app::process_file_guarded(state(), inbox / name));
            const auto rows = log_rows();
            ASSERT_FALSE(rows.empty());
            const auto& row = rows.back();
            EXPECT_EQ(row.file_path, (inbox / name).native());
            if (!c.absolute) {
                EXPECT_EQ(row.result, "error");
                EXPECT_EQ(row.details, refusal(c.destination));
                EXPECT_TRUE(exists_here(inbox / name));
            } else {
                EXPECT_EQ(row.result, "success");
                EXPECT_EQ(exists_here(inbox / name), copy);
                EXPECT_TRUE(exists_here(out / name));
            }
            // Nothing in the working folder or around it.
            EXPECT_EQ(entries_below(temp / "working"), std::vector<std::string>{"here"});
            ASSERT_TRUE(pool().execute("DELETE FROM rules"));
        }
    }
}

// An entry of the log whose paths are relative would be undone against today's working
// folder, moving or removing whatever unrelated file is found there.
TEST_F(Destinations, UndoPassesOverAnEntryWithRelativePaths) {
    const auto rule = make_rule("r", inbox, {model::Move{out}});
    save(rule);
    fs::create_directories(working / "Sorted");
    write_file(working / "Sorted" / "a.txt", "someone else's");
    write_file(working / "b.txt", "someone else's too");
    write_file(out / "c.txt", "moved");
    log(rule.id, "a.txt", "move", "Sorted/a.txt");
    log(rule.id, (inbox / "b.txt").native(), "copy", "b.txt");
    log(rule.id, "c.txt", "move", (out / "c.txt").native());
    EXPECT_EQ(text_answer("undo_run", text_args({{"runId", run_id(rule.id)}})),
              "Undid 0 operations with 3 errors. Errors: "
              "Cannot undo move: the recorded paths are not absolute for c.txt; "
              "Cannot undo copy: the recorded paths are not absolute for " +
                  (inbox / "b.txt").native() +
                  "; Cannot undo move: the recorded paths are not absolute for a.txt");
    EXPECT_EQ(entries_below(working),
              (std::vector<std::string>{"Sorted", "Sorted/a.txt", "b.txt"}));
    EXPECT_EQ(read_file(working / "b.txt"), "someone else's too");
    EXPECT_EQ(read_file(out / "c.txt"), "moved");
    for (const auto& row : log_rows())
        EXPECT_FALSE(row.is_undone);
}

}  // namespace
}  // namespace dovrel::commands::testing
