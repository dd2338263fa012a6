#include "commands/undo_run.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "commands/commands_fixture.hpp"
#include "model/rule.hpp"

namespace dovrel::commands::testing {
namespace {

using model::DateTime;

TEST(RunId, IsTakenApartAtTheHyphenThatStartsTheTimestamp) {
    struct Case {
        const char* run_id;
        const char* rule_part;
        const char* timestamp_part;
    };
    const Case cases[] = {
        {"manual-2024-05-06T10:20:30+00:00", "manual", "2024-05-06T10:20:30+00:00"},
        {"11111111-2222-4333-8444-555555555555-2024-05-06T10:20:30.5+00:00",
         "11111111-2222-4333-8444-555555555555", "2024-05-06T10:20:30.5+00:00"},
        // Not 36 characters before a hyphen: the first piece alone.
        {"abc-2024-05-06", "abc", "2024-05-06"},
        {"manual-", "manual", ""},
        {"11111111-2222-4333-8444-555555555555-", "11111111-2222-4333-8444-555555555555", ""},
        {"11111111-2222-4333-8444-555555555555", "11111111", "2222-4333-8444-555555555555"},
        {"-", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run_id);
        const auto id = split_run_id(c.run_id);
        ASSERT_TRUE(id) << id.error();
        EXPECT_EQ(*id, (RunId{c.rule_part, c.timestamp_part}));
    }
    for (const char* bad : {"", "manual", "20240506T102030Z"})
        EXPECT_EQ(split_run_id(bad).error(), "Invalid run ID format") << bad;
}

class UndoRun : public CommandsFixture {
  protected:
    void SetUp() override {
        CommandsFixture::SetUp();
        inbox = temp / "inbox";
        out = temp / "out";
        fs::create_directories(inbox);
        fs::create_directories(out);
        rule = make_rule("r", temp / "elsewhere");
        save(rule);
    }

    std::string undo(const std::string& id) {
        return text_answer("undo_run", text_args({{"runId", id}}));
    }

    // A file moved by a run: it now sits at `to`, the row says it came from `from`.
    void moved(const fs::path& from, const fs::path& to, std::optional<model::Uuid> by,
               DateTime at = DateTime{k20240506T102030, 500'000'000}) {
        write_file(to, "moved " + from.filename().native());
        log(by, from.native(), "move", to.native(), at);
    }

    fs::path inbox;
    fs::path out;
    model::Rule rule;
};

TEST_F(UndoRun, ARunOfARuleMovesItsFilesBackAndMarksThem) {
    moved(inbox / "a.txt", out / "a.txt", rule.id);
    moved(inbox / "b.txt", out / "b.txt", rule.id);
    EXPECT_EQ(undo(run_id(rule.id)), "Successfully undid 2 operations");
    EXPECT_EQ(read_file(inbox / "a.txt"), "moved a.txt");
    EXPECT_EQ(read_file(inbox / "b.txt"), "moved b.txt");
    EXPECT_FALSE(exists_here(out / "a.txt"));
    for (const auto& entry : log_rows())
        EXPECT_TRUE(entry.is_undone);
}

TEST_F(UndoRun, AFilePutBackIntoAWatchedFolderIsNotTakenForANewOne) {
    // The watched folder's rule moves every file out; undo puts one back.
    watch(inbox);
    const auto mover = make_rule("mover", inbox, {model::Move{out}});
    save(mover);
    moved(inbox / "a.txt", out / "a.txt", mover.id);
    ASSERT_EQ(undo(run_id(mover.id)), "Successfully undid 1 operations");

    // The event loop takes changes in order: once a file written after the undo has been
    // moved out, the undo's own change has been looked at too.
    write_file(inbox / "later.txt", "new");
    ASSERT_TRUE(eventually([&] { return exists_here(out / "later.txt"); }));
    EXPECT_EQ(read_file(inbox / "a.txt"), "moved a.txt");
}

TEST_F(UndoRun, TheRulePartChoosesTheRows) {
    moved(inbox / "manual.txt", out / "manual.txt", std::nullopt);
    moved(inbox / "ruled.txt", out / "ruled.txt", rule.id);
    const auto other = make_rule("other", inbox);
    save(other);

    EXPECT_EQ(undo(run_id(other.id)), "Successfully undid 0 operations");
    EXPECT_EQ(undo(run_id(std::nullopt)), "Successfully undid 1 operations");
    EXPECT_TRUE(exists_here(inbox / "manual.txt"));
    EXPECT_TRUE(exists_here(out / "ruled.txt"));
    EXPECT_EQ(undo(run_id(rule.id)), "Successfully undid 1 operations");
    EXPECT_TRUE(exists_here(inbox / "ruled.txt"));
}

TEST_F(UndoRun, TheWindowIsFiveWholeSecondsEitherWay) {
    // The run's timestamp 10:20:30.500 counts as 10:20:30: rows from 10:20:25 through
    // 10:20:35.999 are its own.
    const std::int64_t t = k20240506T102030;
    moved(inbox / "early-in.txt", out / "early-in.txt", rule.id, DateTime{t - 5, 0});
    moved(inbox / "late-in.txt", out / "late-in.txt", rule.id, DateTime{t + 5, 999'000'000});
    moved(inbox / "early-out.txt", out / "early-out.txt", rule.id, DateTime{t - 6, 999'000'000});
    moved(inbox / "late-out.txt", out / "late-out.txt", rule.id, DateTime{t + 6, 0});
    EXPECT_EQ(undo(run_id(rule.id)), "Successfully undid 2 operations");
    EXPECT_TRUE(exists_here(inbox / "early-in.txt"));
    EXPECT_TRUE(exists_here(inbox / "late-in.txt"));
    EXPECT_TRUE(exists_here(out / "early-out.txt"));
    EXPECT_TRUE(exists_here(out / "late-out.txt"));
}

TEST_F(UndoRun, ATimestampThatIsNoTimeSelectsNothing) {
    moved(inbox / "a.txt", out / "a.txt", std::nullopt);
    EXPECT_EQ(undo("manual-"), "Successfully undid 0 operations");
    EXPECT_EQ(undo("manual-yesterday"), "Successfully undid 0 operations");
    EXPECT_EQ(undo("manual"), "error: Invalid run ID format");
    EXPECT_TRUE(exists_here(out / "a.txt"));
}

TEST_F(UndoRun, AMixedRunCountsWhatWasUndoneAndListsWhatWasNot) {
    moved(inbox / "one.txt", out / "one.txt", rule.id);
    moved(inbox / "two.txt", out / "two.txt", rule.id);
    // A copy the user has deleted since: counts as undone.
    log(rule.id, (inbox / "c.txt").native(), "copy", (out / "c.txt").native());
    log(rule.id, (inbox / "gone.txt").native(), "delete", "");
    // Passed over: a failed action, a rename that recorded no new path.
    log(rule.id, (inbox / "f.txt").native(), "move", "Permission denied (os error 13)",
        DateTime{k20240506T102030, 0}, storage::ActivityResult::Error);
    log(rule.id, (inbox / "r.txt").native(), "rename", "");
    EXPECT_EQ(undo(run_id(rule.id)),
              "Undid 3 operations with 1 errors. Errors: Cannot undo delete: " +
                  (inbox / "gone.txt").native());
    const auto rows = log_rows();
    EXPECT_EQ((std::vector<bool>{rows[0].is_undone, rows[1].is_undone, rows[2].is_undone,
                                 rows[3].is_undone, rows[4].is_undone, rows[5].is_undone}),
              (std::vector<bool>{true, true, true, false, false, false}));
}

TEST_F(UndoRun, ErrorsAreJoinedNewestRowFirst) {
    write_file(inbox / "taken.txt", "a new file");
    moved(inbox / "taken.txt", out / "taken.txt", rule.id);
    log(rule.id, (inbox / "lost.txt").native(), "move", (out / "lost.txt").native());
    EXPECT_EQ(undo(run_id(rule.id)),
              "Undid 0 operations with 2 errors. Errors: Cannot undo move: files not in expected "
              "state for " +
                  (inbox / "lost.txt").native() +
                  "; Cannot undo move: files not in expected state for " +
                  (inbox / "taken.txt").native());
    // Neither file was touched.
    EXPECT_EQ(read_file(inbox / "taken.txt"), "a new file");
    EXPECT_EQ(read_file(out / "taken.txt"), "moved taken.txt");
}

TEST_F(UndoRun, AFormerPathHeldByADanglingLinkIsNeverReplaced) {
    // Nothing can be read at the former path, yet a name is there: the rename refuses it.
    ASSERT_EQ(::symlink((temp / "nowhere").c_str(), (inbox / "a.txt").c_str()), 0);
    moved(inbox / "a.txt", out / "a.txt", rule.id);
    EXPECT_EQ(undo(run_id(rule.id)),
              "Undid 0 operations with 1 errors. Errors: Failed to undo move " +
                  (inbox / "a.txt").native() + ": File exists (os error 17)");
    EXPECT_EQ(read_file(out / "a.txt"), "moved a.txt");
    EXPECT_TRUE(fs::is_symlink(inbox / "a.txt"));
    EXPECT_FALSE(log_rows()[0].is_undone);
}

TEST_F(UndoRun, AFormerFolderIsMadeAgainAndAGroupFolderStays) {
    const auto deep = inbox / "sub" / "deeper";
    fs::create_directories(out / "TXT");
    moved(deep / "a.txt", out / "a.txt", rule.id);
    write_file(out / "TXT" / "b.txt", "grouped");
    log(rule.id, (inbox / "b.txt").native(), "groupby", (out / "TXT" / "b.txt").native());
    EXPECT_EQ(undo(run_id(rule.id)), "Successfully undid 2 operations");
    EXPECT_EQ(read_file(deep / "a.txt"), "moved a.txt");
    EXPECT_EQ(read_file(inbox / "b.txt"), "grouped");
    EXPECT_TRUE(fs::is_directory(out / "TXT"));
}

TEST_F(UndoRun, UndoingTwiceActsOnNothingTheSecondTime) {
    moved(inbox / "a.txt", out / "a.txt", rule.id);
    write_file(out / "c.txt", "the copy");
    write_file(inbox / "c.txt", "the original");
    log(rule.id, (inbox / "c.txt").native(), "copy", (out / "c.txt").native());
    EXPECT_EQ(undo(run_id(rule.id)), "Successfully undid 2 operations");
    EXPECT_FALSE(exists_here(out / "c.txt"));

    // A newer file now stands where the copy was, and another where the moved file was.
    write_file(out / "c.txt", "newer, the user's own");
    write_file(out / "a.txt", "newer too");
    EXPECT_EQ(undo(run_id(rule.id)), "Successfully undid 0 operations");
    EXPECT_EQ(read_file(out / "c.txt"), "newer, the user's own");
    EXPECT_EQ(read_file(out / "a.txt"), "newer too");
    EXPECT_EQ(read_file(inbox / "a.txt"), "moved a.txt");
    EXPECT_EQ(read_file(inbox / "c.txt"), "the original");
}

TEST_F(UndoRun, OnlyACopyThatIsARegularFileOtherThanTheOriginalIsDeleted) {
    write_file(inbox / "same.txt", "the original");
    log(rule.id, (inbox / "same.txt").native(), "copy", (inbox / "same.txt").native());
    write_file(inbox / "spelt.txt", "the original, spelt otherwise");
    log(rule.id, (inbox / "spelt.txt").native(), "copy", (inbox / "." / "spelt.txt").native());
    fs::create_directories(out / "folder.txt");
    log(rule.id, (inbox / "folder.txt").native(), "copy", (out / "folder.txt").native());
    write_file(inbox / "target.txt", "what the link leads to");
    ASSERT_EQ(::symlink((inbox / "target.txt").c_str(), (out / "link.txt").c_str()), 0);
    log(rule.id, (inbox / "link.txt").native(), "copy", (out / "link.txt").native());

    EXPECT_EQ(undo(run_id(rule.id)),
              "Undid 0 operations with 2 errors. Errors: Failed to undo copy " +
                  (out / "link.txt").native() +
                  ": Invalid argument (os error 22); Failed to undo copy " +
                  (out / "folder.txt").native() + ": Is a directory (os error 21)");
    EXPECT_EQ(read_file(inbox / "same.txt"), "the original");
    EXPECT_EQ(read_file(inbox / "spelt.txt"), "the original, spelt otherwise");
    EXPECT_TRUE(fs::is_directory(out / "folder.txt"));
    EXPECT_TRUE(fs::is_symlink(out / "link.txt"));
    EXPECT_EQ(read_file(inbox / "target.txt"), "what the link leads to");
}

TEST_F(UndoRun, ACopyWhoseOriginalIsGoneIsKept) {
    // A rule that copies and then deletes: the copy is all that is left of the file.
    write_file(out / "a.txt", "the only copy");
    log(rule.id, (inbox / "a.txt").native(), "copy", (out / "a.txt").native(),
        DateTime{k20240506T102030, 0});
    log(rule.id, (inbox / "a.txt").native(), "delete", "");
    EXPECT_EQ(undo(run_id(rule.id)),
              "Undid 0 operations with 2 errors. Errors: Cannot undo delete: " +
                  (inbox / "a.txt").native() +
                  "; Cannot undo copy: files not in expected state for " +
                  (inbox / "a.txt").native());
    EXPECT_EQ(read_file(out / "a.txt"), "the only copy");
    EXPECT_FALSE(log_rows()[0].is_undone);
}

TEST_F(UndoRun, ARenameIsReversedOnlyWhenTheOldNameIsFree) {
    write_file(inbox / "new-name.txt", "renamed");
    log(rule.id, (inbox / "old-name.txt").native(), "rename", (inbox / "new-name.txt").native());
    write_file(inbox / "second.txt", "renamed too");
    write_file(inbox / "first.txt", "a file under the old name");
    log(rule.id, (inbox / "first.txt").native(), "rename", (inbox / "second.txt").native(),
        DateTime{k20240506T102030, 0});
    EXPECT_EQ(undo(run_id(rule.id)),
              "Undid 1 operations with 1 errors. Errors: Cannot undo rename: files not in "
              "expected state for " +
                  (inbox / "first.txt").native());
    EXPECT_EQ(read_file(inbox / "old-name.txt"), "renamed");
    EXPECT_EQ(read_file(inbox / "first.txt"), "a file under the old name");
    EXPECT_EQ(read_file(inbox / "second.txt"), "renamed too");
}

}  // namespace
}  // namespace dovrel::commands::testing
