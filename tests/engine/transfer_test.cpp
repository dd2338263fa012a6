/*
 * Tests the move and copy operations against a temporary folder with separate `in` and `out`
 * folders. The cases cover each conflict policy on free and taken destinations, dry runs, numbered
 * names under KeepBoth, refusals when source and target are one file, and the exact error texts.
 * Most tests run both operations through kOperations, so move and copy are held to the same rules,
 * with the `moves` flag marking where they differ. After each step a test puts the source and
 * destination back, so the next loop round starts from the same files.
 */
#include "engine/transfer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_folder.hpp"
#include "util/quoted.hpp"

namespace dovrel::engine {
namespace {

namespace fs = std::filesystem;
using testing::exists_here;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// The four policies the loops run each case under.
constexpr ConflictPolicy kAllPolicies[] = {ConflictPolicy::Skip, ConflictPolicy::Overwrite,
                                           ConflictPolicy::KeepBoth, ConflictPolicy::Report};

using Operation = TransferResult (*)(const fs::path&, const fs::path&, ConflictPolicy, bool);
// Pairs a label for failure messages with an operation and whether it takes the source away.
struct Named {
    const char* name;
    Operation run;
    // True when a successful step leaves no source behind; tests compare exists_here(source) with
    // !moves.
    bool moves;
};
// Lambdas wrap both calls because transfer_file and copy_file take a further defaulted argument
// (the before-step callback), which a plain Operation pointer cannot carry.
constexpr Named kOperations[] = {
    {"move",
     [](const fs::path& source, const fs::path& destination, ConflictPolicy policy, bool dry_run) {
         return transfer_file(source, destination, policy, dry_run);
     },
     true},
    {"copy",
     [](const fs::path& source, const fs::path& destination, ConflictPolicy policy, bool dry_run) {
         return copy_file(source, destination, policy, dry_run);
     },
     false}};

class Transfer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        fs::create_directory(in);
        fs::create_directory(out);
        write_file(source, "source");
    }
    TempFolder dir;
    // Members are initialised in declaration order, so `dir` exists before these paths are built
    // from it.
    fs::path in = dir / "in";
    fs::path out = dir / "out";
    fs::path source = in / "a.txt";
    fs::path destination = out / "a.txt";
};

TEST_F(Transfer, MissingSourceIsReportedFirstWhateverThePolicy) {
    // The apostrophe in the name checks that quoting in the error text handles it.
    const fs::path missing = in / "gone's.txt";
    write_file(destination, "there");
    // A taken destination, and a free one.
    for (const auto& to : {destination, out / "free.txt"})
        for (const auto& op : kOperations)
            for (const auto policy : kAllPolicies)
                for (const bool dry_run : {false, true}) {
                    // Source-missing must win over every other outcome, even a dry run, Skip, or a
                    // taken destination.
                    const auto result = op.run(missing, to, policy, dry_run);
                    ASSERT_FALSE(result.has_value()) << op.name << " " << to;
                    EXPECT_EQ(transfer_error_text(result.error()),
                              "File not found: " + util::quoted(missing.native()));
                    EXPECT_EQ(result.error().kind, TransferError::Kind::SourceMissing);
                }
    // No branch wrote to either destination before finding the source missing.
    EXPECT_EQ(read_file(destination), "there");
    EXPECT_FALSE(exists_here(out / "free.txt"));
    // The quoted form as the log shows it: quotes around, a backslash doubled.
    const auto result = copy_file(in / "x\\y.txt", destination, ConflictPolicy::KeepBoth, false);
    ASSERT_FALSE(result.has_value());
    // The C++ literal "\\\\" is two backslash characters: the doubled form of the single one in
    // the name.
    EXPECT_EQ(transfer_error_text(result.error()),
              "File not found: \"" + in.native() + "/x\\\\y.txt\"");
}

// The caller hears of every name tried, in order, before the file gets it, and can hold the
// step back: then nothing is moved or copied.
TEST_F(Transfer, BeforeStepHearsEachTargetFirstAndCanHoldItBack) {
    const bool kinds[] = {true, false};  // move, copy
    for (const bool moves : kinds) {
        SCOPED_TRACE(moves ? "move" : "copy");
        // The folder is remade each round so the numbered file from the previous round does not
        // push the name on to "a (2).txt".
        fs::remove_all(out);
        fs::create_directory(out);
        write_file(destination, "there");
        write_file(source, "source");
        const auto run = [&](const BeforeStep& before) {
            return moves
                       ? transfer_file(source, destination, ConflictPolicy::KeepBoth, false, before)
                       : copy_file(source, destination, ConflictPolicy::KeepBoth, false, before);
        };
        // Both look first and go to the numbered name at once: the destination, taken by an
        // unrelated file, is never announced, since a row naming it would name that file.
        const std::vector<fs::path> tried{out / "a (1).txt"};
        std::vector<fs::path> heard;
        const auto held = run([&](const fs::path& target) {
            heard.push_back(target);
            // Returning false holds the step; the only name heard is "a (1).txt", which is not the
            // destination, so the step is held.
            return target == destination;  // the numbered name is held back
        });
        ASSERT_FALSE(held.has_value());
        EXPECT_EQ(held.error().kind, TransferError::Kind::Held);
        EXPECT_EQ(heard, tried);
        EXPECT_EQ(read_file(source), "source");
        EXPECT_EQ(read_file(destination), "there");
        // Holding the step leaves no file under the held name.
        EXPECT_FALSE(exists_here(out / "a (1).txt"));

        heard.clear();
        const auto done = run([&](const fs::path& target) {
            heard.push_back(target);
            return true;
        });
        ASSERT_TRUE(done.has_value());
        // Done reports the name the file actually got, here the numbered one.
        EXPECT_EQ(std::get<Done>(*done).target, out / "a (1).txt");
        EXPECT_EQ(heard, tried);
        EXPECT_EQ(read_file(out / "a (1).txt"), "source");
        EXPECT_EQ(read_file(destination), "there");
    }
}

TEST_F(Transfer, FreeDestinationUnderEveryPolicy) {
    for (const auto& op : kOperations)
        for (const auto policy : kAllPolicies) {
            // The dry run comes first; it only plans, and the destination must still be free for
            // the real run that follows.
            const auto planned = op.run(source, destination, policy, true);
            ASSERT_TRUE(planned.has_value()) << transfer_error_text(planned.error());
            EXPECT_EQ(*planned, TransferOutcome(Planned{source, destination}));
            EXPECT_FALSE(exists_here(destination));

            const auto done = op.run(source, destination, policy, false);
            ASSERT_TRUE(done.has_value()) << transfer_error_text(done.error());
            EXPECT_EQ(*done, TransferOutcome(Done{destination}));
            EXPECT_EQ(read_file(destination), "source");
            // Only a copy leaves the source in place.
            EXPECT_EQ(exists_here(source), !op.moves) << op.name;
            // Back to the start for the next round.
            if (op.moves)
                fs::rename(destination, source);
            else
                fs::remove(destination);
        }
}

TEST_F(Transfer, TakenDestinationByPolicy) {
    struct Case {
        ConflictPolicy policy;
        TransferOutcome outcome;
        std::string_view destination_after;
        bool source_stays_for_move;
    };
    const fs::path numbered = out / "a (1).txt";
    // Skip and Report move nothing, so the source stays even for a move; Overwrite replaces the
    // contents, and KeepBoth leaves the old file and writes a numbered one.
    const Case cases[] = {
        {ConflictPolicy::Skip, Skipped{}, "taken", true},
        {ConflictPolicy::Report, Conflict{}, "taken", true},
        {ConflictPolicy::Overwrite, Done{destination}, "source", false},
        {ConflictPolicy::KeepBoth, Done{numbered}, "taken", false},
    };
    for (const auto& op : kOperations)
        for (const auto& c : cases) {
            write_file(destination, "taken");
            const auto result = op.run(source, destination, c.policy, false);
            ASSERT_TRUE(result.has_value()) << transfer_error_text(result.error());
            EXPECT_EQ(*result, c.outcome) << op.name << " " << static_cast<int>(c.policy);
            EXPECT_EQ(read_file(destination), c.destination_after) << op.name;
            // For a copy !op.moves is true, so the source is always expected; for a move, only
            // when the policy moved nothing.
            EXPECT_EQ(exists_here(source), !op.moves || c.source_stays_for_move) << op.name;
            if (c.policy == ConflictPolicy::KeepBoth) {
                EXPECT_EQ(read_file(numbered), "source");
            }
            // Back to the start.
            if (!exists_here(source))
                write_file(source, "source");
            // std::filesystem::remove returns false without throwing when the name is absent, so
            // this is harmless for the policies that make no numbered file.
            fs::remove(numbered);
        }
}

TEST_F(Transfer, DryRunWithTakenDestinationPlansTheNumberedName) {
    write_file(destination, "taken");
    write_file(out / "a (1).txt", "taken too");
    for (const auto& op : kOperations) {
        const auto result = op.run(source, destination, ConflictPolicy::KeepBoth, true);
        ASSERT_TRUE(result.has_value());
        // With "a (1).txt" also taken, the plan moves on to "a (2).txt".
        EXPECT_EQ(*result, TransferOutcome(Planned{source, out / "a (2).txt"}));
        EXPECT_EQ(op.run(source, destination, ConflictPolicy::Skip, true),
                  TransferResult(Skipped{}));
        EXPECT_EQ(op.run(source, destination, ConflictPolicy::Report, true),
                  TransferResult(Conflict{}));
        EXPECT_EQ(op.run(source, destination, ConflictPolicy::Overwrite, true),
                  TransferResult(Planned{source, destination}));
    }
    // No dry run created the planned name.
    EXPECT_FALSE(exists_here(out / "a (2).txt"));
    EXPECT_EQ(read_file(destination), "taken");
    EXPECT_EQ(read_file(source), "source");
}

TEST_F(Transfer, KeepBothOntoItsOwnPathTakesTheFirstFreeNumber) {
    // Moving a file onto its own path under KeepBoth treats the path as taken, so it moves to the
    // first free number.
    const auto moved = transfer_file(source, source, ConflictPolicy::KeepBoth, false);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved, TransferOutcome(Done{in / "a (1).txt"}));
    EXPECT_FALSE(exists_here(source));
    const auto copied =
        copy_file(in / "a (1).txt", in / "a (1).txt", ConflictPolicy::KeepBoth, false);
    ASSERT_TRUE(copied.has_value());
    // The number is appended to the whole stem, so "a (1)" becomes "a (1) (1)" rather than "a
    // (2)".
    EXPECT_EQ(*copied, TransferOutcome(Done{in / "a (1) (1).txt"}));
}

TEST_F(Transfer, CopyOntoItselfIsRefusedAndLeavesTheSourceWhole) {
    const auto link = in / "hard.txt";
    // A hard link is a second name for the same file, so copying onto it is refused like copying
    // onto the source itself.
    fs::create_hard_link(source, link);
    for (const auto& target : {source, link}) {
        for (const bool dry_run : {true, false}) {
            const auto result = copy_file(source, target, ConflictPolicy::Overwrite, dry_run);
            ASSERT_FALSE(result.has_value());
            // Refused on the dry run too, so the plan never shows a step that would be refused.
            EXPECT_EQ(transfer_error_text(result.error()), kSameFileText);
            EXPECT_EQ(result.error().kind, TransferError::Kind::SameFile);
        }
    }
    EXPECT_EQ(read_file(source), "source");
    // A move onto itself renames nothing and loses nothing.
    EXPECT_EQ(transfer_file(source, source, ConflictPolicy::Overwrite, false),
              TransferResult(Done{source}));
    EXPECT_EQ(read_file(source), "source");
}

TEST_F(Transfer, OverwritingMoveOntoAnotherNameOfTheSameFileIsRefused) {
    // A link moved onto the file it leads to would replace that file by the link.
    const auto link = in / "link.txt";
    fs::create_symlink(source, link);
    const auto hard = out / "hard.txt";
    fs::create_hard_link(source, hard);
    // One symbolic link onto the file it points to, then both directions between two hard-linked
    // names.
    const struct { fs::path from, to; } cases[] = {{link, source}, {source, hard}, {hard, source}};
    for (const auto& c : cases)
        for (const bool dry_run : {true, false}) {
            const auto result = transfer_file(c.from, c.to, ConflictPolicy::Overwrite, dry_run);
            ASSERT_FALSE(result.has_value()) << c.from << " -> " << c.to;
            EXPECT_EQ(transfer_error_text(result.error()), kSameFileText);
        }
    // No refused step replaced the source by the link, and both other names are intact.
    EXPECT_FALSE(fs::is_symlink(source));
    EXPECT_EQ(read_file(source), "source");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(hard), "source");
    // Under KeepBoth the link itself goes to a numbered name and the file stays.
    const auto kept = transfer_file(link, source, ConflictPolicy::KeepBoth, false);
    ASSERT_TRUE(kept.has_value()) << transfer_error_text(kept.error());
    EXPECT_EQ(*kept, TransferOutcome(Done{in / "a (1).txt"}));
    EXPECT_EQ(read_file(source), "source");
}

TEST_F(Transfer, AllNumbersTakenFailsAndMovesNothing) {
    const fs::path report = in / "report.pdf";
    write_file(report, "report");
    const fs::path target = out / "report.pdf";
    write_file(target, "taken");
    // Fills every number from 1 to 998, leaving 999 as the only free one.
    for (unsigned n = 1; n <= 998; ++n)
        write_file(out / ("report (" + std::to_string(n) + ").pdf"), "");
    EXPECT_EQ(unique_destination(target), out / "report (999).pdf");
    write_file(out / "report (999).pdf", "");
    // With 999 also taken, no name is found: the numbers are not tried past 999, as the check for
    // "report (1000).pdf" below confirms.
    EXPECT_EQ(unique_destination(target), std::nullopt);
    for (const auto& op : kOperations) {
        const auto result = op.run(report, target, ConflictPolicy::KeepBoth, false);
        ASSERT_FALSE(result.has_value());
        // Both operations fail without touching the source.
        EXPECT_EQ(transfer_error_text(result.error()), "Failed to generate unique name");
        EXPECT_EQ(result.error().kind, TransferError::Kind::NoFreeName);
    }
    EXPECT_FALSE(exists_here(out / "report (1000).pdf"));
    EXPECT_EQ(read_file(report), "report");
}

TEST(UniqueDestination, NumberedNames) {
    struct Case {
        std::string_view taken, first;
    };
    // The number goes before the last extension: "archive.tar.gz" becomes "archive.tar (1).gz", a
    // trailing dot is dropped, a leading-dot name counts as having no extension, and a trailing
    // slash is dropped while a doubled slash inside the path stays.
    const Case cases[] = {
        {"/o/report.pdf", "/o/report (1).pdf"},
        {"/o/archive.tar.gz", "/o/archive.tar (1).gz"},
        {"/o/README", "/o/README (1)"},
        {"/o/notes.", "/o/notes (1)"},
        {"/o/.profile", "/o/.profile (1)"},
        {"/o/report (1).pdf", "/o/report (1) (1).pdf"},
        {"/o//sub/x.txt/", "/o//sub/x (1).txt"},
        {"x.txt", "x (1).txt"},
        {"/x.txt", "/x (1).txt"},
        // Names are bytes: a part that is not UTF-8 is kept, not dropped.
        {"/o/caf\xe9.t\xefxt", "/o/caf\xe9 (1).t\xefxt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numbered_name(fs::path(std::string(c.taken)), 1), fs::path(std::string(c.first)))
            << c.taken;
    EXPECT_EQ(numbered_name("/o/report.pdf", 2), fs::path("/o/report (2).pdf"));
    // Paths with no file name to number, such as the root or "..", give nullopt.
    EXPECT_EQ(numbered_name("/", 1), std::nullopt);
    EXPECT_EQ(numbered_name("/o/..", 1), std::nullopt);
    EXPECT_EQ(unique_destination("/"), std::nullopt);
}

TEST_F(Transfer, MissingDestinationFolderFailsWithTheSystemText) {
    for (const auto& op : kOperations) {
        const auto result = op.run(source, out / "no" / "a.txt", ConflictPolicy::KeepBoth, false);
        ASSERT_FALSE(result.has_value());
        // System errors read as the system message followed by "(os error N)", here ENOENT, 2.
        EXPECT_EQ(transfer_error_text(result.error()), "No such file or directory (os error 2)");
    }
    EXPECT_EQ(read_file(source), "source");
}

TEST_F(Transfer, DanglingLinkAtTheDestinationIsNeverReplacedOrFollowed) {
    // The metadata check (links followed) finds the name free; the step must not agree.
    // This is the same path as a file that appears between the check and the move.
    const fs::path aim = dir / "elsewhere.txt";
    // The link's target is never created, so the link dangles; every case checks that it was
    // neither replaced nor written through.
    fs::create_symlink(aim, destination);
    struct Case {
        ConflictPolicy policy;
        TransferOutcome outcome;
    };
    // Overwrite is left out: these cases check only the policies that must not replace the link.
    const Case cases[] = {
        {ConflictPolicy::Skip, Skipped{}},
        {ConflictPolicy::Report, Conflict{}},
        {ConflictPolicy::KeepBoth, Done{out / "a (1).txt"}},
    };
    for (const auto& op : kOperations)
        for (const auto& c : cases) {
            const auto result = op.run(source, destination, c.policy, false);
            ASSERT_TRUE(result.has_value()) << transfer_error_text(result.error());
            EXPECT_EQ(*result, c.outcome) << op.name;
            EXPECT_TRUE(fs::is_symlink(destination));
            EXPECT_EQ(fs::read_symlink(destination), aim);
            EXPECT_FALSE(exists_here(aim));
            // A move under KeepBoth put the source at "a (1).txt"; it is renamed back, and for a
            // copy the numbered file is removed.
            if (!exists_here(source))
                fs::rename(out / "a (1).txt", source);
            fs::remove(out / "a (1).txt");
        }
}

TEST_F(Transfer, CopyKeepsPermissionBitsAndModificationTime) {
    // Owner read and execute, group read: bits unlikely to match any default mode, so a copy that
    // kept defaults would fail.
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read);
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(source, old_time);
    for (const auto policy : {ConflictPolicy::KeepBoth, ConflictPolicy::Overwrite}) {
        if (policy == ConflictPolicy::Overwrite)
            write_file(destination, "older contents, longer than the source");
        ASSERT_TRUE(copy_file(source, destination, policy, false).has_value());
        EXPECT_EQ(read_file(destination), "source");
        EXPECT_EQ(fs::status(destination).permissions(),
                  fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read);
        EXPECT_EQ(fs::last_write_time(destination), old_time);
        fs::permissions(destination, fs::perms::owner_all);
        fs::remove(destination);
    }
    // No temporary file is left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 0);
}

TEST_F(Transfer, PathWithNulIsRefusedAtTheFileSystem) {
    std::string bad = (out / "a.txt").native();
    // The string_view length of 3 is needed so the NUL and ".x" are appended; a C string would
    // stop at the NUL.
    bad += std::string_view("\0.x", 3);
    for (const auto& op : kOperations) {
        const auto result = op.run(source, fs::path(bad), ConflictPolicy::KeepBoth, false);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(transfer_error_text(result.error()), "Invalid argument (os error 22)");
    }
    // A C-level call would see the path cut at the NUL; the check shows the shortened "a.txt" was
    // not created either.
    EXPECT_FALSE(exists_here(destination));  // not the shorter path either
    EXPECT_EQ(read_file(source), "source");
    std::string bad_source = source.native() + std::string("\0", 1);
    const auto result =
        transfer_file(fs::path(bad_source), destination, ConflictPolicy::KeepBoth, false);
    ASSERT_FALSE(result.has_value());
    // A NUL in the source is reported as source missing, quoting the whole string including the
    // NUL.
    EXPECT_EQ(transfer_error_text(result.error()), "File not found: " + util::quoted(bad_source));
    EXPECT_TRUE(exists_here(source));
}

TEST_F(Transfer, CopyOfAFolderFailsAndLeavesNothing) {
    const auto result = copy_file(in, destination, ConflictPolicy::KeepBoth, false);
    ASSERT_FALSE(result.has_value());
    // Copying a folder fails with EISDIR's system text, and no destination is made.
    EXPECT_EQ(transfer_error_text(result.error()), "Is a directory (os error 21)");
    EXPECT_FALSE(exists_here(destination));
}

TEST_F(Transfer, MoveToAnotherFileSystemFailsButCopySucceeds) {
    struct stat here {
    }, shm{};
    // Runs only when /dev/shm is writable and on a different device (st_dev) from the test folder.
    if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system at hand";
    TempFolder other("/dev/shm");
    ASSERT_TRUE(other.ok());
    const auto moved = transfer_file(source, other / "a.txt", ConflictPolicy::KeepBoth, false);
    ASSERT_FALSE(moved.has_value());
    // A move never falls back to copying: it fails with EXDEV as a System error and leaves the
    // source.
    EXPECT_EQ(transfer_error_text(moved.error()), "Invalid cross-device link (os error 18)");
    EXPECT_EQ(moved.error().kind, TransferError::Kind::System);
    EXPECT_EQ(moved.error().code.value(), EXDEV);
    EXPECT_EQ(read_file(source), "source");
    EXPECT_FALSE(exists_here(other / "a.txt"));
    const auto copied = copy_file(source, other / "a.txt", ConflictPolicy::KeepBoth, false);
    ASSERT_TRUE(copied.has_value()) << transfer_error_text(copied.error());
    EXPECT_EQ(read_file(other / "a.txt"), "source");
}

// A taken destination decides under Skip and Report before the move is tried, so a move that
// could not be made at all (another file system) still ends as the policy says.
TEST_F(Transfer, TakenDestinationOnAnotherFileSystemEndsAsThePolicySays) {
    struct stat here {
    }, shm{};
    if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system at hand";
    TempFolder other("/dev/shm");
    ASSERT_TRUE(other.ok());
    const fs::path taken = other / "a.txt";
    write_file(taken, "taken");
    const struct {
        ConflictPolicy policy;
        TransferOutcome outcome;
    } cases[] = {{ConflictPolicy::Skip, Skipped{}}, {ConflictPolicy::Report, Conflict{}}};
    for (const auto& op : kOperations)
        for (const auto& c : cases) {
            // Skip and Report decide on the taken name before any rename, so the cross-device
            // error never appears here.
            const auto result = op.run(source, taken, c.policy, false);
            ASSERT_TRUE(result.has_value())
                << op.name << ": " << transfer_error_text(result.error());
            EXPECT_EQ(*result, c.outcome) << op.name << " " << static_cast<int>(c.policy);
            EXPECT_EQ(read_file(source), "source");
            EXPECT_EQ(read_file(taken), "taken");
        }
}

}  // namespace
}  // namespace dovrel::engine
