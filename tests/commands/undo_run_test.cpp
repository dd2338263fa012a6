/*
 * Exercises undoing a run. split_run_id cuts a run id into its rule part and its timestamp. The
 * undo_run command finds the activity rows grouped under that id, reverses each recorded move,
 * group-by, copy and rename on disk, and then marks the rows undone. The tests plant rows through
 * the fixture's log helper, or through raw INSERTs in one transaction for large runs, and place
 * the files those rows describe, so each test sets exactly where the disk and the log disagree.
 * Later fixtures cover a held write lock, a killed child process and undos racing the watcher's
 * own work.
 */
#include "commands/undo_run.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/commands_fixture.hpp"
#include "engine/undo.hpp"
#include "model/rule.hpp"
#include "storage/database.hpp"
#include "storage/sqlite.hpp"
#include "support/run_grouping_cases.hpp"
#include "util/utf8.hpp"

namespace dovrel::commands::testing {
namespace {

using model::DateTime;

// The rule part is a 36-character id when one is followed by a hyphen; otherwise it is everything
// before the first hyphen. A bare id with no trailing hyphen is therefore split at its own first
// hyphen.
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
    // The trace line shows which run id failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run_id);
        const auto id = split_run_id(c.run_id);
        ASSERT_TRUE(id) << id.error();
        EXPECT_EQ(*id, (RunId{c.rule_part, c.timestamp_part}));
    }
    // Text with no hyphen at all, the empty text included, is the only input split_run_id rejects.
    for (const char* bad : {"", "manual", "20240506T102030Z"})
        EXPECT_EQ(split_run_id(bad).error(), "Invalid run ID format") << bad;
}

// Counts the direct entries of a folder without recursing; the iterator throws if the folder is
// missing.
std::size_t count_in(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Uses the inbox, out and rule provided by InboxOutAndRule.
class UndoRun : public InboxOutAndRule {
  protected:
    // Returns the undo answer as plain text: "Successfully undid N operations", or "Undid N
    // operations with M errors. Errors: ..." when some rows fail.
    std::string undo(const std::string& id) {
        return text_answer("undo_run", text_args({{"runId", id}}));
    }

    // A file moved by a run: it now sits at `to`, the row says it came from `from`.
    void moved(const fs::path& from, const fs::path& to, std::optional<model::Uuid> by,
               DateTime at = DateTime{k20240506T102030, 500'000'000}) {
        // The content names the file, so a later read shows which file came back.
        write_file(to, "moved " + from.filename().native());
        // The row's details hold the destination, which undo treats as where the file now is.
        log(by, from.native(), "move", to.native(), at);
    }
};

TEST_F(UndoRun, ARunOfARuleMovesItsFilesBackAndMarksThem) {
    moved(inbox / "a.txt", out / "a.txt", rule.id);
    moved(inbox / "b.txt", out / "b.txt", rule.id);
    // Undoes both rows of the rule's run.
    EXPECT_EQ(undo(run_id(rule.id)), "Successfully undid 2 operations");
    EXPECT_EQ(read_file(inbox / "a.txt"), "moved a.txt");
    EXPECT_EQ(read_file(inbox / "b.txt"), "moved b.txt");
    EXPECT_FALSE(exists_here(out / "a.txt"));
    // Every row must be marked once its file is back.
    for (const auto& entry : log_rows())
        EXPECT_TRUE(entry.is_undone);
}

TEST_F(UndoRun, AFilePutBackIntoAWatchedFolderIsNotTakenForANewOne) {
    // The watched folder's rule moves every file out; undo puts one back.
    watch(inbox);
    // The rule moves every file it sees from inbox to out, so a restored file taken for a new one
    // would leave again.
    const auto mover = make_rule("mover", inbox, {model::Move{out}});
    save(mover);
    moved(inbox / "a.txt", out / "a.txt", mover.id);
    ASSERT_EQ(undo(run_id(mover.id)), "Successfully undid 1 operations");

    // The event loop takes changes in order: once a file written after the undo has been
    // moved out, the undo's own change has been looked at too.
    write_file(inbox / "later.txt", "new");
    ASSERT_TRUE(eventually([&] { return exists_here(out / "later.txt"); }));
    // a.txt is still in inbox with its content after later.txt has been handled.
    EXPECT_EQ(read_file(inbox / "a.txt"), "moved a.txt");
}

TEST_F(UndoRun, TheRulePartChoosesTheRows) {
    // A row with no rule belongs to the manual run.
    moved(inbox / "manual.txt", out / "manual.txt", std::nullopt);
    moved(inbox / "ruled.txt", out / "ruled.txt", rule.id);
    const auto other = make_rule("other", inbox);
    save(other);

    // A rule with no rows in the run is no error: it answers 0 operations.
    EXPECT_EQ(undo(run_id(other.id)), "Successfully undid 0 operations");
    EXPECT_EQ(undo(run_id(std::nullopt)), "Successfully undid 1 operations");
    EXPECT_TRUE(exists_here(inbox / "manual.txt"));
    EXPECT_TRUE(exists_here(out / "ruled.txt"));
    EXPECT_EQ(undo(run_id(rule.id)), "Successfully undid 1 operations");
    EXPECT_TRUE(exists_here(inbox / "ruled.txt"));
}

TEST_F(UndoRun, ReachesTheWholeRunAsTheViewGroupsIt) {
    // 3,000 files of one rule over 20 seconds, the newest last, with a row of another rule
    // in their midst, which cuts them into two runs of 1,500, each longer than the 100 rows
    // the view shows; before them, 6 seconds apart, an earlier run of the same rule.
    const std::int64_t t = k20240506T102030;
    // Equals time_of(kFiles - 1), so this is the newest row's time.
    const DateTime newest{t + 20, 0};
    constexpr int kFiles = 3'000;
    // Spreads the rows evenly over 20 s: i = 0 lies at t and i = 2999 at t + 20 s, about 6.7 ms
    // apart.
    const auto time_of = [&](int i) {
        const std::int64_t nanos = std::int64_t{20'000'000'000} * i / (kFiles - 1);
        return DateTime{t + nanos / 1'000'000'000,
                        static_cast<std::uint32_t>(nanos % 1'000'000'000)};
    };
    const auto other = make_rule("other", temp / "elsewhere");
    save(other);
    {
        // A single connection with an explicit BEGIN and COMMIT, so all 3,002 inserts commit once.
        auto connection = pool().acquire();
        ASSERT_TRUE(connection);
        ASSERT_TRUE((*connection)->execute_script("BEGIN"));
        const auto insert = [&](const std::optional<model::Uuid>& by, const fs::path& from,
                                const fs::path& to, DateTime at) {
            write_file(to, "moved");
            const auto inserted =
                (*connection)
                    ->execute(
                        "INSERT INTO activity_log (rule_id, file_path, action_type, result, "
                        "details, "
                        "timestamp) VALUES (?, ?, 'move', 'success', ?, ?)",
                        by ? std::optional<std::string>(storage::stored_id(*by)) : std::nullopt,
                        from.native(), to.native(), storage::stored_date_time(at));
            ASSERT_TRUE(inserted) << inserted.error().message;
        };
        // Six seconds before f0, beyond the five-second gap, so this row forms a run of its own.
        insert(rule.id, inbox / "earlier.txt", out / "earlier.txt", DateTime{t - 6, 0});
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(i) + ".txt";
            insert(rule.id, inbox / name, out / name, time_of(i));
            // Inserted after f1500, yet its time t + 10 s falls between f1499 (about t + 9.9967 s)
            // and f1500 (about t + 10.0033 s), so in time order it splits the rule's rows into
            // 1,500 and 1,500.
            if (i == kFiles / 2)
                insert(other.id, inbox / "other.txt", out / "other.txt", DateTime{t + 10, 0});
        }
        ASSERT_TRUE((*connection)->execute_script("COMMIT"));
    }

    // Only f1500 to f2999 come back: 1,500 files, more than the view's 100 rows.
    EXPECT_EQ(undo(run_id(rule.id, newest)), "Successfully undid 1500 operations");
    EXPECT_EQ(count_in(inbox), static_cast<std::size_t>(kFiles / 2));
    EXPECT_TRUE(exists_here(inbox / "f1500.txt"));
    EXPECT_TRUE(exists_here(inbox / "f2999.txt"));
    EXPECT_TRUE(exists_here(out / "f1499.txt"));
    EXPECT_TRUE(exists_here(out / "other.txt"));

    EXPECT_EQ(undo(run_id(other.id, DateTime{t + 10, 0})), "Successfully undid 1 operations");
    // f1499's time names the earlier half's newest row.
    EXPECT_EQ(undo(run_id(rule.id, time_of(kFiles / 2 - 1))), "Successfully undid 1500 operations");
    // 3,000 rule files plus other.txt make 3,001.
    EXPECT_EQ(count_in(inbox), static_cast<std::size_t>(kFiles + 1));
    EXPECT_TRUE(exists_here(inbox / "f0.txt"));
    EXPECT_TRUE(exists_here(out / "earlier.txt"));

    // The earlier run is a run of its own.
    EXPECT_EQ(undo(run_id(rule.id, DateTime{t - 6, 0})), "Successfully undid 1 operations");
    EXPECT_TRUE(exists_here(inbox / "earlier.txt"));
}

// The grouping the page and the back end share, on real files: each run id undoes exactly
// the files of the run the view shows under it (a run id that two runs carry, the newer's).
TEST_F(UndoRun, UndoesExactlyTheRunTheViewGroupsUnderItsId) {
    // Two rules with the fixed ids the grouping cases' rows refer to; the id is set from the text
    // so run ids built from the rows match the stored rules.
    for (const char* id :
         {"3f2a9c4e-1b7d-4e8a-9c3b-5d6e7f8a9b0c", "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"}) {
        auto shared = make_rule(id, inbox);
        shared.id = *model::parse_uuid(id);
        save(shared);
    }
    for (const auto& c : dovrel::testing::grouping_cases()) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty log, so the entries' explicit ids do not collide.
        ASSERT_EQ(answer("clear_activity_logs"), "null");
        const auto name = [](std::int64_t id) { return "e" + std::to_string(id) + ".txt"; };
        for (const auto& entry : c.entries) {
            write_file(out / name(entry.id), "moved");
            // Inserts the case's rows with their own ids and raw timestamp texts, each with its
            // moved file placed in out.
            const auto inserted = pool().execute(
                "INSERT INTO activity_log (id, rule_id, file_path, action_type, result, details, "
                "timestamp) VALUES (?, ?, ?, 'move', 'success', ?, ?)",
                entry.id, entry.rule_id, (inbox / name(entry.id)).native(),
                (out / name(entry.id)).native(), entry.timestamp);
            ASSERT_TRUE(inserted) << inserted.error().message;
        }
        // The page receives the rows in the order the cases give them.
        const auto listed = storage::recent_activity(pool());
        ASSERT_TRUE(listed);
        std::vector<std::int64_t> ids;
        for (const auto& entry : *listed)
            ids.push_back(entry.id);
        std::vector<std::int64_t> given;
        for (const auto& entry : c.entries)
            given.push_back(entry.id);
        EXPECT_EQ(ids, given);

        std::set<std::int64_t> back;
        std::set<std::string> undone_ids;
        for (const auto& run : c.runs) {
            const auto newest = std::find_if(c.entries.begin(), c.entries.end(),
                                             [&](const auto& e) { return e.id == run.front(); });
            ASSERT_NE(newest, c.entries.end());
            // The run id comes from the run's newest entry, its first element.
            const std::string run_id = dovrel::testing::run_id_of(*newest);
            const bool first_of_its_id = undone_ids.insert(run_id).second;
            // When an id repeats, the first undo already took the run that id reaches, so any
            // later run with the same id must answer 0.
            const std::size_t count = first_of_its_id ? run.size() : 0;
            EXPECT_EQ(undo(run_id), "Successfully undid " + std::to_string(count) + " operations")
                << run_id;
            if (first_of_its_id)
                back.insert(run.begin(), run.end());
            // After each undo, a file is in inbox exactly when its run has been undone, so no undo
            // reached into a neighbouring run.
            for (const auto& entry : c.entries)
                EXPECT_EQ(exists_here(inbox / name(entry.id)), back.contains(entry.id))
                    << run_id << ": " << name(entry.id);
        }
        // inbox and out are shared by every case, so each case's files are removed.
        for (const auto& entry : c.entries) {
            fs::remove(inbox / name(entry.id));
            fs::remove(out / name(entry.id));
        }
    }
}

TEST_F(UndoRun, ARunPartlyUndoneGoesOnPastItsUndoneEntries) {
    const DateTime t{k20240506T102030, 0};
    // a, b and c lie 4 s apart. If the undone b were skipped while chaining, a would be 8 s from c
    // and fall outside the run.
    moved(inbox / "a.txt", out / "a.txt", rule.id, DateTime{t.seconds - 8, 0});
    const auto middle = log(rule.id, (inbox / "b.txt").native(), "move", (out / "b.txt").native(),
                            DateTime{t.seconds - 4, 0});
    moved(inbox / "c.txt", out / "c.txt", rule.id, t);
    // b is marked without its file ever being placed, so undo must pass over it rather than report
    // it.
    ASSERT_TRUE(storage::mark_undone(pool(), middle));
    // a and c are undone; b is neither counted nor an error.
    EXPECT_EQ(undo(run_id(rule.id, t)), "Successfully undid 2 operations");
    EXPECT_TRUE(exists_here(inbox / "a.txt"));
    EXPECT_TRUE(exists_here(inbox / "c.txt"));
}

// Two undos of one run at once (two windows, a double click): the second waits for the first,
// then finds everything done. Between them the answers count the run once, and every entry
// whose file is back is marked.
TEST_F(UndoRun, TwoUndosOfOneRunAtOnceCountItOnce) {
    constexpr int kFiles = 1'000;
    const DateTime newest{k20240506T102030 + 10, 0};
    {
        auto connection = pool().acquire();
        ASSERT_TRUE(connection);
        ASSERT_TRUE((*connection)->execute_script("BEGIN"));
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(i) + ".txt";
            write_file(out / name, "moved");
            // 100 rows per second, 10 ms apart, over 10 s; the last row's time is replaced by
            // newest, 20 ms after the row before it.
            const DateTime at{newest.seconds - 10 + i / 100,
                              static_cast<std::uint32_t>(i % 100) * 10'000'000};
            const auto inserted = (*connection)
                                      ->execute(
                                          "INSERT INTO activity_log (rule_id, file_path, "
                                          "action_type, result, details, timestamp) VALUES "
                                          "(NULL, ?, 'move', 'success', ?, ?)",
                                          (inbox / name).native(), (out / name).native(),
                                          storage::stored_date_time(i + 1 == kFiles ? newest : at));
            ASSERT_TRUE(inserted) << inserted.error().message;
        }
        ASSERT_TRUE((*connection)->execute_script("COMMIT"));
    }
    const std::string args = text_args({{"runId", run_id(std::nullopt, newest)}});
    std::promise<CommandResult> first_answer;
    std::promise<CommandResult> second_answer;
    auto first = first_answer.get_future();
    auto second = second_answer.get_future();
    // Both undos are dispatched before either answers.
    dispatch("undo_run", args, [&](CommandResult r) { first_answer.set_value(std::move(r)); });
    dispatch("undo_run", args, [&](CommandResult r) { second_answer.set_value(std::move(r)); });
    ASSERT_EQ(first.wait_for(kDeadline), std::future_status::ready);
    ASSERT_EQ(second.wait_for(kDeadline), std::future_status::ready);
    std::vector<std::string> answers = {shown(first.get()), shown(second.get())};
    // The two answers may arrive in either order, so they are sorted before comparing.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string>{json_text("Successfully undid 0 operations"),
                                                 json_text("Successfully undid 1000 operations")}));
    // All 1,000 files are back exactly once.
    EXPECT_EQ(count_in(inbox), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(count_in(out), 0u);
    for (const auto& entry : log_rows())
        EXPECT_TRUE(entry.is_undone) << entry.file_path;
}

TEST_F(UndoRun, NamesThatAreNotUtf8AreUndoneByTheirBytes) {
    // Two folders run by hand: one rule copies a file out and then groups it, the other moves
    // one out. Both names are Latin-1.
    const fs::path grouping = temp / "grouping";
    const fs::path moving = temp / "moving";
    for (const auto& folder : {grouping, moving}) {
        fs::create_directories(folder);
        ASSERT_TRUE(storage::insert_folder(pool(), model::new_uuid_v4(), folder.native(),
                                           model::now_utc()));
        // Disabled folders are listed but not watched, so only the manual runs below act on these
        // files.
        ASSERT_TRUE(storage::set_folder_enabled(pool(), folder.native(), false));  // not watched
    }
    const auto groups =
        make_rule("groups", grouping, {model::Copy{out}, model::GroupBy{model::Extension{}}});
    const auto moves = make_rule("moves", moving, {model::Move{out}});
    save(groups);
    save(moves);
    // The byte values are as the comment above describes; the test needs only that they are not
    // UTF-8.
    const std::string cafe = "caf\xE9.txt";
    const std::string naive = "na\xEFve.txt";
    write_file(grouping / cafe, "caf\xE9");
    write_file(moving / naive, "na\xEFve");
    // Each run handles its folder's one file.
    for (const auto& folder : {grouping, moving})
        ASSERT_EQ(text_answer("run_rules_on_folder", text_args({{"folderPath", folder.native()}})),
                  "Processed 1 files in " + folder.native());
    ASSERT_TRUE(exists_here(out / cafe));
    ASSERT_TRUE(exists_here(grouping / "TXT" / cafe));
    ASSERT_TRUE(exists_here(out / naive));

    // The page sees valid UTF-8, the bytes mended; the log keeps them exactly.
    const std::string listed = answer("get_activity_log");
    EXPECT_TRUE(util::is_valid_utf8(listed)) << listed;
    EXPECT_NE(listed.find("caf\xEF\xBF\xBD.txt"), std::string::npos) << listed;
    std::vector<std::string> paths;
    for (const auto& row : log_rows())
        paths.push_back(row.file_path + " -> " + row.details.value_or(""));
    // Three rows in logging order: the groups rule's copy and group-by, then the moves rule's
    // move, each path kept as raw bytes.
    EXPECT_EQ(paths, (std::vector<std::string>{
                         (grouping / cafe).native() + " -> " + (out / cafe).native(),
                         (grouping / cafe).native() + " -> " + (grouping / "TXT" / cafe).native(),
                         (moving / naive).native() + " -> " + (out / naive).native()}));

    std::string run_ids[2];
    for (const auto& row : log_rows()) {
        // Both rules' rows carry a rule id. Slot 0 collects the groups rule, slot 1 the moves
        // rule.
        auto& id = row.rule_id == storage::stored_id(groups.id) ? run_ids[0] : run_ids[1];
        // Builds the run id from the stored texts unchanged: the rule id, a hyphen and the newest
        // row's timestamp.
        id = *row.rule_id + "-" + row.timestamp;  // the newest row comes last
    }
    // The copy and the group-by of the same file count as two operations.
    EXPECT_EQ(undo(run_ids[0]), "Successfully undid 2 operations");
    EXPECT_EQ(undo(run_ids[1]), "Successfully undid 1 operations");
    // The restored files hold their original bytes.
    EXPECT_EQ(read_file(grouping / cafe), "caf\xE9");
    EXPECT_EQ(read_file(moving / naive), "na\xEFve");
    EXPECT_FALSE(exists_here(out / cafe));
    EXPECT_FALSE(exists_here(grouping / "TXT" / cafe));
    EXPECT_FALSE(exists_here(out / naive));
}

TEST_F(UndoRun, ATimestampThatIsNoTimeSelectsNothing) {
    moved(inbox / "a.txt", out / "a.txt", std::nullopt);
    // An empty timestamp or one that is not a time selects no rows and answers 0, not an error.
    EXPECT_EQ(undo("manual-"), "Successfully undid 0 operations");
    EXPECT_EQ(undo("manual-yesterday"), "Successfully undid 0 operations");
    // With no hyphen the id cannot be split, which is the format error.
    EXPECT_EQ(undo("manual"), "error: Invalid run ID format");
    EXPECT_TRUE(exists_here(out / "a.txt"));
}

TEST_F(UndoRun, AMixedRunCountsWhatWasUndoneAndListsWhatWasNot) {
    moved(inbox / "one.txt", out / "one.txt", rule.id);
    moved(inbox / "two.txt", out / "two.txt", rule.id);
    // A copy the user has deleted since: counts as undone.
    log(rule.id, (inbox / "c.txt").native(), "copy", (out / "c.txt").native());
    // A delete cannot be reversed: it is reported as an error and stays unmarked.
    log(rule.id, (inbox / "gone.txt").native(), "delete", "");
    // Passed over: a failed action, a rename that recorded no new path.
    log(rule.id, (inbox / "f.txt").native(), "move", "Permission denied (os error 13)",
        DateTime{k20240506T102030, 0}, storage::ActivityResult::Error);
    // A rename with no new path is passed over like the failed move: not counted, not listed and
    // not marked.
    log(rule.id, (inbox / "r.txt").native(), "rename", "");
    EXPECT_EQ(undo(run_id(rule.id)),
              "Undid 3 operations with 1 errors. Errors: Cannot undo delete: " +
                  (inbox / "gone.txt").native());
    // Rows are in logging order: the two moves, the copy, the delete, the failed move and the
    // rename.
    const auto rows = log_rows();
    EXPECT_EQ((std::vector<bool>{rows[0].is_undone, rows[1].is_undone, rows[2].is_undone,
                                 rows[3].is_undone, rows[4].is_undone, rows[5].is_undone}),
              (std::vector<bool>{true, true, true, false, false, false}));
}

TEST_F(UndoRun, ErrorsAreJoinedNewestRowFirst) {
    // inbox already holds a file at taken.txt, so moving it back is refused.
    write_file(inbox / "taken.txt", "a new file");
    moved(inbox / "taken.txt", out / "taken.txt", rule.id);
    // Nothing was placed in out for lost.txt, so this move cannot be reversed either.
    log(rule.id, (inbox / "lost.txt").native(), "move", (out / "lost.txt").native());
    // lost.txt was logged after taken.txt, so its error is listed first.
    EXPECT_EQ(undo(run_id(rule.id)),
              "Undid 0 operations with 2 errors. Errors: Cannot undo move: files not in expected "
              "state for " +
                  (inbox / "lost.txt").native() +
                  "; Cannot undo move: files not in expected state for " +
                  (inbox / "taken.txt").native());
    // Neither file was touched.
    EXPECT_EQ(read_file(inbox / "taken.txt"), "a new file");
    // The moved file stays in out when the way back is blocked.
    EXPECT_EQ(read_file(out / "taken.txt"), "moved taken.txt");
}

TEST_F(UndoRun, AFormerPathHeldByADanglingLinkIsNeverReplaced) {
    // Nothing can be read at the former path, yet a name is there: the rename refuses it.
    ASSERT_EQ(::symlink((temp / "nowhere").c_str(), (inbox / "a.txt").c_str()), 0);
    moved(inbox / "a.txt", out / "a.txt", rule.id);
    // Existence checks see nothing readable at the former path, but the rename back still refuses
    // the name the link holds.
    EXPECT_EQ(undo(run_id(rule.id)),
              "Undid 0 operations with 1 errors. Errors: Failed to undo move " +
                  (inbox / "a.txt").native() + ": File exists (os error 17)");
    // The moved file stays put, the link is untouched, and the row stays unmarked.
    EXPECT_EQ(read_file(out / "a.txt"), "moved a.txt");
    EXPECT_TRUE(fs::is_symlink(inbox / "a.txt"));
    EXPECT_FALSE(log_rows()[0].is_undone);
}

TEST_F(UndoRun, AFormerFolderIsMadeAgainAndAGroupFolderStays) {
    // The former folder sub/deeper does not exist and has to be made again for the move back.
    const auto deep = inbox / "sub" / "deeper";
    fs::create_directories(out / "TXT");
    moved(deep / "a.txt", out / "a.txt", rule.id);
    write_file(out / "TXT" / "b.txt", "grouped");
    // A group-by row is undone like a move, from the group folder back to the source.
    log(rule.id, (inbox / "b.txt").native(), "groupby", (out / "TXT" / "b.txt").native());
    EXPECT_EQ(undo(run_id(rule.id)), "Successfully undid 2 operations");
    EXPECT_EQ(read_file(deep / "a.txt"), "moved a.txt");
    EXPECT_EQ(read_file(inbox / "b.txt"), "grouped");
    // The TXT folder is kept though its one file has left.
    EXPECT_TRUE(fs::is_directory(out / "TXT"));
}

TEST_F(UndoRun, UndoingTwiceActsOnNothingTheSecondTime) {
    moved(inbox / "a.txt", out / "a.txt", rule.id);
    write_file(out / "c.txt", "the original");
    write_file(inbox / "c.txt", "the original");
    log(rule.id, (inbox / "c.txt").native(), "copy", (out / "c.txt").native());
    // The move and the copy are undone, and the copy is removed.
    EXPECT_EQ(undo(run_id(rule.id)), "Successfully undid 2 operations");
    EXPECT_FALSE(exists_here(out / "c.txt"));

    // A newer file now stands where the copy was, and another where the moved file was.
    write_file(out / "c.txt", "newer, the user's own");
    write_file(out / "a.txt", "newer too");
    // Both rows are already marked, so the second undo touches neither new file.
    EXPECT_EQ(undo(run_id(rule.id)), "Successfully undid 0 operations");
    EXPECT_EQ(read_file(out / "c.txt"), "newer, the user's own");
    EXPECT_EQ(read_file(out / "a.txt"), "newer too");
    EXPECT_EQ(read_file(inbox / "a.txt"), "moved a.txt");
    EXPECT_EQ(read_file(inbox / "c.txt"), "the original");
}

TEST_F(UndoRun, OnlyACopyThatIsARegularFileOtherThanTheOriginalIsDeleted) {
    // A row whose copy path is the original's own path; deleting the "copy" would delete the
    // original.
    write_file(inbox / "same.txt", "the original");
    log(rule.id, (inbox / "same.txt").native(), "copy", (inbox / "same.txt").native());
    write_file(inbox / "spelt.txt", "the original, spelt otherwise");
    // The same file reached through ".", which is another spelling of the original's path.
    log(rule.id, (inbox / "spelt.txt").native(), "copy", (inbox / "." / "spelt.txt").native());
    // A directory stands at the copy's name.
    fs::create_directories(out / "folder.txt");
    log(rule.id, (inbox / "folder.txt").native(), "copy", (out / "folder.txt").native());
    write_file(inbox / "target.txt", "what the link leads to");
    // A link at the copy's name that leads to a file in inbox.
    ASSERT_EQ(::symlink((inbox / "target.txt").c_str(), (out / "link.txt").c_str()), 0);
    log(rule.id, (inbox / "link.txt").native(), "copy", (out / "link.txt").native());

    // The copies that are the original itself are neither counted nor listed. The link and the
    // directory are reported newest row first, with the system error each one gave.
    EXPECT_EQ(undo(run_id(rule.id)),
              "Undid 0 operations with 2 errors. Errors: Failed to undo copy " +
                  (out / "link.txt").native() +
                  ": Invalid argument (os error 22); Failed to undo copy " +
                  (out / "folder.txt").native() + ": Is a directory (os error 21)");
    // The originals, the directory, the link and its target are all left as they were.
    EXPECT_EQ(read_file(inbox / "same.txt"), "the original");
    EXPECT_EQ(read_file(inbox / "spelt.txt"), "the original, spelt otherwise");
    EXPECT_TRUE(fs::is_directory(out / "folder.txt"));
    EXPECT_TRUE(fs::is_symlink(out / "link.txt"));
    EXPECT_EQ(read_file(inbox / "target.txt"), "what the link leads to");
}

TEST_F(UndoRun, ACopyIsDeletedOnlyWhileItIsByteForByteTheOriginal) {
    struct Case {
        const char* name;
        // When the original is gone there is nothing to compare the copy with, so it is kept.
        const char* original;  // nullptr: the original is gone
        const char* copy;
        bool deleted;
    };
    const Case cases[] = {
        {"untouched", "the original text", "the original text", true},
        {"appended", "the original text", "the original text, and more", false},
        {"same size, changed", "the original text", "the original tExt", false},
        {"another file put there", "the original text", "another file", false},
        {"original gone", nullptr, "the original text", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the log so that log_rows().at(0) is this case's one row.
        ASSERT_EQ(answer("clear_activity_logs"), "null");
        const fs::path original = inbox / (std::string(c.name) + ".txt");
        const fs::path copy = out / (std::string(c.name) + ".txt");
        // In the gone case no original is written.
        if (c.original)
            write_file(original, c.original);
        write_file(copy, c.copy);
        log(rule.id, original.native(), "copy", copy.native());

        // Only a copy whose bytes still equal the original's is deleted. Any difference in length
        // or content leaves it and reports an error.
        const std::string summary = undo(run_id(rule.id));
        if (c.deleted) {
            EXPECT_EQ(summary, "Successfully undid 1 operations");
            EXPECT_FALSE(exists_here(copy));
        } else {
            EXPECT_EQ(summary,
                      "Undid 0 operations with 1 errors. Errors: Cannot undo copy: files not in "
                      "expected state for " +
                          original.native());
            EXPECT_EQ(read_file(copy), c.copy);
        }
        if (c.original) {
            EXPECT_EQ(read_file(original), c.original);
        }
        // The row is marked exactly when its copy was deleted.
        EXPECT_EQ(log_rows().at(0).is_undone, c.deleted);
    }
}

TEST_F(UndoRun, ACopyWhoseOriginalIsGoneIsKept) {
    // A rule that copies and then deletes: the copy is all that is left of the file.
    write_file(out / "a.txt", "the only copy");
    log(rule.id, (inbox / "a.txt").native(), "copy", (out / "a.txt").native(),
        DateTime{k20240506T102030, 0});
    // The delete is logged after the copy, so its error is listed first.
    log(rule.id, (inbox / "a.txt").native(), "delete", "");
    EXPECT_EQ(undo(run_id(rule.id)),
              "Undid 0 operations with 2 errors. Errors: Cannot undo delete: " +
                  (inbox / "a.txt").native() +
                  "; Cannot undo copy: files not in expected state for " +
                  (inbox / "a.txt").native());
    EXPECT_EQ(read_file(out / "a.txt"), "the only copy");
    // Row 0 is the copy, left unmarked because its file was kept.
    EXPECT_FALSE(log_rows()[0].is_undone);
}

TEST_F(UndoRun, ARenameIsReversedOnlyWhenTheOldNameIsFree) {
    write_file(inbox / "new-name.txt", "renamed");
    // old-name.txt does not exist, so this rename can be reversed.
    log(rule.id, (inbox / "old-name.txt").native(), "rename", (inbox / "new-name.txt").native());
    write_file(inbox / "second.txt", "renamed too");
    // first.txt is taken by another file, so the rename back to it is refused.
    write_file(inbox / "first.txt", "a file under the old name");
    log(rule.id, (inbox / "first.txt").native(), "rename", (inbox / "second.txt").native(),
        DateTime{k20240506T102030, 0});
    EXPECT_EQ(undo(run_id(rule.id)),
              "Undid 1 operations with 1 errors. Errors: Cannot undo rename: files not in "
              "expected state for " +
                  (inbox / "first.txt").native());
    // The free name got its file back; the blocked pair is unchanged.
    EXPECT_EQ(read_file(inbox / "old-name.txt"), "renamed");
    EXPECT_EQ(read_file(inbox / "first.txt"), "a file under the old name");
    EXPECT_EQ(read_file(inbox / "second.txt"), "renamed too");
}

// Undos while another connection holds the database's write lock: the run is read and the
// files go back, but their marks wait for the lock, each attempt for the busy time-out.
class UndoRunWhileHeld : public UndoRun {
  protected:
    // Each attempt to write the marks waits this long for the lock.
    static constexpr auto kBusyTimeout = std::chrono::milliseconds(1'000);

    void SetUp() override {
        // Set before UndoRun::SetUp, so the fixture's pool opens its connections with this
        // time-out.
        pool_options.busy_timeout = kBusyTimeout;
        UndoRun::SetUp();
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            moved(inbox / name, out / name, rule.id);
        // A second, separate connection to the same database file.
        auto opened = storage::Connection::open(temp / "data" / storage::kDatabaseFileName);
        ASSERT_TRUE(opened) << opened.error().message;
        holder.emplace(std::move(*opened));
        // BEGIN IMMEDIATE takes the write lock at once and keeps it until COMMIT.
        ASSERT_TRUE(holder->execute_script("BEGIN IMMEDIATE"));
    }

    // All three files are in inbox and none is left in out.
    bool all_back() { return count_in(inbox) == 3 && count_in(out) == 0; }

    std::optional<storage::Connection> holder;
};

TEST_F(UndoRunWhileHeld, MarksThatCannotBeWrittenAreAnErrorOfTheAnswer) {
    // Held past every attempt: the files are back and counted, their entries unmarked.
    EXPECT_EQ(undo(run_id(rule.id)),
              "Undid 3 operations with 1 errors. Errors: Could not mark 3 undone entries: error "
              "returned from database: (code: 5) database is locked");
    EXPECT_TRUE(all_back());
    // The lock is released only after the answer, so the marks were never written.
    ASSERT_TRUE(holder->execute_script("COMMIT"));
    for (const auto& entry : log_rows())
        EXPECT_FALSE(entry.is_undone) << entry.file_path;
}

TEST_F(UndoRunWhileHeld, MarksRefusedOnceAreWrittenWhenTheLockGoesDuringTheRetries) {
    // The callback holds a shared_ptr copy, so the promise stays alive however long the callback
    // is kept.
    auto answered = std::make_shared<std::promise<CommandResult>>();
    auto answer = answered->get_future();
    dispatch("undo_run", text_args({{"runId", run_id(rule.id)}}),
             [answered](CommandResult r) { answered->set_value(std::move(r)); });
    // The files go back without waiting for the lock.
    ASSERT_TRUE(eventually([&] { return all_back(); }));
    // The marks were tried at once after the last file; the first attempt has waited out its
    // time-out by now, and the later ones last four time-outs more.
    std::this_thread::sleep_for(kBusyTimeout * 3 / 2);
    // Releasing the lock while retries remain lets a later attempt succeed.
    ASSERT_TRUE(holder->execute_script("COMMIT"));
    ASSERT_EQ(answer.wait_for(kDeadline), std::future_status::ready);
    // With the marks written in the end, the answer carries no error.
    EXPECT_EQ(shown(answer.get()), json_text("Successfully undid 3 operations"));
    for (const auto& entry : log_rows())
        EXPECT_TRUE(entry.is_undone) << entry.file_path;
}

// A hard kill in the middle of an undo, in a child process: no entry is marked undone whose
// file is not back, at most one batch of files is back with their entries unmarked, and a
// second undo answers those as not in the expected state and puts back the rest. No file is
// lost on the way.
TEST(UndoRunKilled, LeavesAtMostOneBatchUnmarkedForASecondUndoToPassOver) {
    TempFolder temp;
    ASSERT_TRUE(temp.ok());
    const fs::path inbox = temp / "inbox";
    const fs::path out = temp / "out";
    const fs::path data = temp / "data";
    fs::create_directories(inbox);
    fs::create_directories(out);
    // Many enough that the undo is still busy when the child is killed.
    constexpr int kFiles = 5'000;
    const auto name = [](int i) { return "f" + std::to_string(i) + ".txt"; };
    const DateTime newest{k20240506T102030 + 10, 0};
    {
        auto pool = storage::init_database(data);
        ASSERT_TRUE(pool) << pool.error().message;
        auto connection = pool->acquire();
        ASSERT_TRUE(connection);
        ASSERT_TRUE((*connection)->execute_script("BEGIN"));
        for (int i = 0; i < kFiles; ++i) {
            write_file(out / name(i), "moved");
            // 1 ms apart, the last the newest.
            const std::int64_t ms = newest.seconds * 1000 - (kFiles - 1 - i);
            const DateTime at{ms / 1000, static_cast<std::uint32_t>(ms % 1000) * 1'000'000};
            const auto inserted =
                (*connection)
                    ->execute(
                        "INSERT INTO activity_log (rule_id, file_path, action_type, result, "
                        "details, timestamp) VALUES (NULL, ?, 'move', 'success', ?, ?)",
                        (inbox / name(i)).native(), (out / name(i)).native(),
                        storage::stored_date_time(at));
            ASSERT_TRUE(inserted) << inserted.error().message;
        }
        ASSERT_TRUE((*connection)->execute_script("COMMIT"));
    }
    const std::string run = "manual-" + storage::stored_date_time(newest);

    // The child runs the undo in its own process so it can be killed without ending the test.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto app = app::start_app(app::AppOptions{.data_dir = data, .log = {}, .pool = {}});
        // _exit leaves without running the parent's copied exit handlers or test teardown.
        if (!app)
            ::_exit(2);
        (void)undo_run(app->state(), run);
        ::_exit(0);
    }
    // Killed once a good part of the files is back (or, on a slow day, once it has ended).
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    int status = 0;
    pid_t ended = 0;
    // Polls until the child ends, until a tenth of the files are back, or until the deadline.
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
           count_in(inbox) < static_cast<std::size_t>(kFiles / 10) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The child is killed only if it is still running.
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }

    // Starts the app again on the same data folder, as a restart after the kill would.
    auto started = app::start_app(app::AppOptions{.data_dir = data, .log = {}, .pool = {}});
    ASSERT_TRUE(started) << started.error().message;
    auto& state = started->state();
    std::size_t back_unmarked = 0;
    std::size_t still_out = 0;
    for (const auto& entry : dovrel::testing::activity_log_rows(state.db)) {
        const bool back = exists_here(entry.file_path);
        // Each file must be in exactly one place, so none is lost or doubled.
        EXPECT_NE(back, exists_here(*entry.details)) << entry.file_path;
        if (entry.is_undone)
            EXPECT_TRUE(back) << "marked undone before it was back: " << entry.file_path;
        else if (back)
            ++back_unmarked;
        else
            ++still_out;
    }
    // Marks are written in batches after their files are back, so a kill leaves at most one batch
    // back but unmarked.
    EXPECT_LE(back_unmarked, engine::kMarkBatch);

    // The second undo puts back every file still out and reports each one that is back but
    // unmarked as not in the expected state.
    const auto second = undo_run(state, run);
    ASSERT_TRUE(second) << second.error();
    if (back_unmarked == 0) {
        EXPECT_EQ(*second, "Successfully undid " + std::to_string(still_out) + " operations");
    } else {
        EXPECT_TRUE(second->starts_with("Undid " + std::to_string(still_out) + " operations with " +
                                        std::to_string(back_unmarked) +
                                        " errors. Errors: Cannot undo move: files not in "
                                        "expected state for "))
            << *second;
    }
    // In the end every file is in inbox and out is empty.
    EXPECT_EQ(count_in(inbox), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(count_in(out), 0u);
}

// Undo while the watcher's work on the run is still being carried out: it waits for the
// action in hand, so that the answer, the marks and the files agree afterwards.
class UndoDuringWork : public CommandsFixture {
  protected:
    std::string undo(const std::string& id) {
        return text_answer("undo_run", text_args({{"runId", id}}));
    }
    // The run of `rule` as the view offers it once its first row is there: the rule's id and
    // the newest row's time.
    std::string first_run_of(const model::Rule& rule) {
        // Polls until the rule's newest row exists and takes its stored timestamp text.
        std::string stamp;
        EXPECT_TRUE(eventually([&] {
            const auto rows = pool().fetch_all(
                "SELECT timestamp FROM activity_log WHERE rule_id = ? ORDER BY id DESC LIMIT 1",
                storage::stored_id(rule.id));
            if (!rows || rows->empty())
                return false;
            // A NULL timestamp gives an empty text.
            stamp = rows->at(0).get_at<std::string>(0).value_or("");
            return true;
        }));
        // Joins the rule id and the timestamp with a hyphen, as split_run_id expects.
        return storage::stored_id(rule.id) + "-" + stamp;
    }
    std::int64_t count_of(const std::string& sql) {
        // Returns the first column of the first row, or -1 when the query fails or the value is
        // NULL.
        const auto rows = pool().fetch_all(sql);
        EXPECT_TRUE(rows) << rows.error().message;
        return rows ? rows->at(0).get_at<std::int64_t>(0).value_or(-1) : -1;
    }
};

TEST_F(UndoDuringWork, ALongCopyIsWaitedForAndThenRemoved) {
    // On tmpfs, so that the copy of a large file takes a while without a disk.
    TempFolder shm("/dev/shm");
    ASSERT_TRUE(shm.ok());
    const fs::path inbox = shm.path() / "inbox";
    const fs::path out = shm.path() / "out";
    const fs::path staging = shm.path() / "staging";
    fs::create_directories(staging);
    {
        // 1,024 blocks of 1 MiB make a 1 GiB file.
        std::string block(std::size_t{1} << 20, 'x');
        std::ofstream big(staging / "big.bin", std::ios::binary);
        for (int i = 0; i < 1024; ++i)
            big.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    watch(inbox);
    const auto rule = make_rule("copy out", inbox, {model::Copy{out}});
    save(rule);
    // Renaming puts the file into the watched folder whole and at once, instead of writing it
    // there.
    fs::rename(staging / "big.bin", inbox / "big.bin");

    const auto run = first_run_of(rule);
    const bool copy_in_hand = !exists_here(out / "big.bin");  // named only once whole
    // Records whether the undo actually came while the copy was in progress; timing decides that,
    // so it is not asserted.
    RecordProperty("copy_in_hand", copy_in_hand ? "yes" : "no");
    // The undo waits for the copy in hand, then removes it and counts it.
    EXPECT_EQ(undo(run), "Successfully undid 1 operations");

    EXPECT_FALSE(exists_here(out / "big.bin"));
    EXPECT_TRUE(fs::is_empty(out));
    // 1 << 30 bytes: the original is untouched.
    EXPECT_EQ(fs::file_size(inbox / "big.bin"), std::uintmax_t{1} << 30);
    EXPECT_EQ(count_of("SELECT COUNT(*) FROM activity_log WHERE is_undone = 1"), 1);
    // Nothing lands afterwards either: the event loop takes changes in order, so once a file
    // dropped into another watched folder now is handled, the copy's work is over.
    const fs::path sentinels = temp / "sentinels";
    watch(sentinels);
    save(make_rule("sentinel out", sentinels, {model::Move{temp / "sentinels-out"}}));
    write_file(sentinels / "after.txt", "x");
    ASSERT_TRUE(eventually([&] { return exists_here(temp / "sentinels-out" / "after.txt"); }));
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(UndoDuringWork, ABurstOfMovesUndoneWhileItIsMovedAgreesWithItsMarks) {
    const fs::path inbox = temp / "inbox";
    const fs::path out = temp / "out";
    const fs::path staging = temp / "staging";
    fs::create_directories(staging);
    constexpr int kFiles = 2'000;
    for (int i = 0; i < kFiles; ++i)
        write_file(staging / ("f" + std::to_string(i) + ".txt"), std::to_string(i));
    watch(inbox);
    const auto rule = make_rule("move out", inbox, {model::Move{out}});
    save(rule);
    for (int i = 0; i < kFiles; ++i) {
        const auto name = "f" + std::to_string(i) + ".txt";
        fs::rename(staging / name, inbox / name);
    }

    // Undoes the first run while the rest of the burst is still being moved.
    const auto answer = undo(first_run_of(rule));
    // Let the rest of the burst be moved, then compare.
    ASSERT_TRUE(
        eventually([&] { return count_of("SELECT COUNT(*) FROM activity_log") == kFiles; }));
    const auto undone = count_of("SELECT COUNT(*) FROM activity_log WHERE is_undone = 1");
    // The answer's count must equal the number of marked rows.
    EXPECT_EQ(answer, "Successfully undid " + std::to_string(undone) + " operations");
    EXPECT_GT(undone, 0);
    std::int64_t at_home = 0;
    std::int64_t moved = 0;
    for (const auto& row : log_rows()) {
        const bool home = exists_here(row.file_path);
        const bool there = exists_here(row.details.value_or(""));
        // Each file is in exactly one place, and it is in inbox exactly when its row is marked
        // undone.
        EXPECT_NE(home, there) << row.file_path;
        EXPECT_EQ(home, row.is_undone) << row.file_path;
        at_home += home ? 1 : 0;
        moved += there ? 1 : 0;
    }
    // The counts on disk match the marks: undone files at home, the rest in out.
    EXPECT_EQ(at_home, undone);
    EXPECT_EQ(moved, kFiles - undone);
}

}  // namespace
}  // namespace dovrel::commands::testing
