// The whole way from a change on disk to the engine's work, on the running back end.

#include <fcntl.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "support/appending_writer.hpp"

namespace dovrel::app {
namespace {

using dovrel::testing::exists_here;
using dovrel::testing::read_file;
using dovrel::testing::write_file;
using testing::AppTest;
using testing::count_in;
using testing::extension_is;
using testing::make_rule;
using testing::names_in;
using testing::wait_until;
namespace fs = std::filesystem;

using WatchedFolders = AppTest;

// The folders a, b and c are made after the start, and the file is written at once into the
// deepest one; the test expects it moved to outside and logged in exactly one row.
TEST_F(WatchedFolders, AFileInANewFolderThreeLevelsDownIsProcessedOnce) {
    add_folder(watched);
    const auto rule = make_rule("Out", watched, {model::Move{outside}}, extension_is("txt"));
    save(rule);
    start();

    // create_directories makes all three levels in one call, so the watcher sees a tree of new
    // folders appear rather than one folder at a time.
    fs::create_directories(watched / "a" / "b" / "c");
    write_file(watched / "a" / "b" / "c" / "deep.txt", "deep");

    ASSERT_TRUE(wait_until([&] { return exists_here(outside / "deep.txt"); }));
    settle(watched, true);
    EXPECT_EQ(names_in(outside), std::vector<std::string>{"deep.txt"});
    EXPECT_EQ(rows_of(rule).size(), 1u);
}

// The file gets three 64 KiB blocks with settle between them. After each block, nothing may have
// been copied; after the close, the copy must hold all 3 × 65536 = 196608 bytes.
TEST_F(WatchedFolders, AFileWrittenInBlocksIsProcessedOnceAfterItsCloseWhole) {
    add_folder(watched);
    const auto rule = make_rule("Keep", watched, {model::Copy{outside}}, extension_is("bin"));
    save(rule);
    start();

    const auto file = watched / "slow.bin";
    // The raw descriptor is used instead of write_file so the file stays open across all three
    // blocks, and it is closed only after the last settle.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(64 * 1024, 'b');
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
        settle(watched);  // every change so far handled, and still nothing done to the file
        EXPECT_FALSE(exists_here(outside / "slow.bin")) << "copied while being written";
    }
    ASSERT_EQ(::close(fd), 0);

    ASSERT_TRUE(wait_until([&] { return exists_here(outside / "slow.bin"); }));
    settle(watched);
    EXPECT_EQ(names_in(outside), std::vector<std::string>{"slow.bin"});
    // A copy taken between blocks would be 65536 or 131072 bytes long, not 196608.
    EXPECT_EQ(fs::file_size(outside / "slow.bin"), 3 * block.size());
    EXPECT_EQ(rows_of(rule).size(), 1u);
}

// A writer that appends in ten steps, closing the file and opening it again each time 200 ms
// apart: the rule takes the file once, whole, under a Move and under a Copy alike.
TEST_F(WatchedFolders, AFileAppendedToInSeveralOpensIsHandledOnceWhole) {
    // moving is the fixture's watched folder and copying is a second one, so a Move rule and a
    // Copy rule each get their own appending writer.
    const auto moving = watched;
    const auto copying = temp / "copying";
    fs::create_directories(copying);
    fs::create_directories(outside / "moved");
    fs::create_directories(outside / "copies");
    add_folder(moving);
    add_folder(copying);
    const auto move = make_rule("Move", moving, {model::Move{outside / "moved"}});
    const auto copy = make_rule("Copy", copying, {model::Copy{outside / "copies"}});
    save(move);
    save(copy);
    start();

    {
        dovrel::testing::AppendingWriter into_moving(moving / "big.bin", 10,
                                                     std::chrono::milliseconds(200));
        dovrel::testing::AppendingWriter into_copying(copying / "big.bin", 10,
                                                      std::chrono::milliseconds(200));
        ASSERT_TRUE(into_moving.finish());
        ASSERT_TRUE(into_copying.finish());
    }
    ASSERT_TRUE(wait_until([&] {
        return exists_here(outside / "moved" / "big.bin") &&
               exists_here(outside / "copies" / "big.bin");
    }));
    settle(moving);
    settle(copying);

    // contents(10) is what ten appends leave in the file. It is compared byte for byte with the
    // Move target, the Copy target and, for Copy, the source left in place.
    const auto whole = dovrel::testing::AppendingWriter::contents(10);
    EXPECT_EQ(names_in(outside / "moved"), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(read_file(outside / "moved" / "big.bin"), whole);
    // Under Move the source must be gone; under Copy it must still be there and whole.
    EXPECT_FALSE(exists_here(moving / "big.bin"));
    EXPECT_EQ(names_in(outside / "copies"), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(read_file(outside / "copies" / "big.bin"), whole);
    EXPECT_EQ(read_file(copying / "big.bin"), whole);
    // Each rule has exactly one row, and it succeeded. A rule that took the file again after each
    // reopen would leave several rows.
    for (const auto& rule : {move, copy}) {
        const auto rows = rows_of(rule);
        ASSERT_EQ(rows.size(), 1u) << rule.name;
        EXPECT_EQ(rows[0].result, "success");
    }
}

// A 200000-byte source is copied into the watched folder with copy_file. The backup must match it
// byte for byte and be logged once.
TEST_F(WatchedFolders, ACopyRuleMakesExactlyOneCopyOfAFileCopiedIn) {
    add_folder(watched);
    const auto rule = make_rule("Backup", watched, {model::Copy{outside}}, extension_is("txt"));
    save(rule);
    start();

    write_file(temp / "a.txt", std::string(200'000, 'a'));
    fs::copy_file(temp / "a.txt", watched / "a.txt");

    ASSERT_TRUE(wait_until([&] { return exists_here(outside / "a.txt"); }));
    settle(watched);
    EXPECT_EQ(names_in(outside), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(read_file(outside / "a.txt"), read_file(temp / "a.txt"));
    ASSERT_EQ(rows_of(rule).size(), 1u);
    // file_path holds the file in the watched folder, not the copy made in outside.
    EXPECT_EQ(rows_of(rule)[0].file_path, (watched / "a.txt").native());
}

// archive lies inside the watched folder, so every copy the rule makes lands in the tree it
// watches.
TEST_F(WatchedFolders, ACopyIntoTheWatchedFolderThenDeleteKeepsTheOneCopy) {
    // What users write when a move between drives is refused. The copy comes back as a new
    // file of the watched folder; handled again, its own delete would remove the last copy.
    add_folder(watched);
    // The actions run in order: the copy is logged in rows[0], and the delete in rows[1] with the
    // archive path in the copy's details.
    const auto rule =
        make_rule("Archive", watched, {model::Copy{watched / "archive"}, model::Delete{}},
                  extension_is("txt"));
    save(rule);
    start();

    write_file(temp / "a.txt", std::string(100'000, 'a'));
    fs::copy_file(temp / "a.txt", watched / "a.txt");

    // The wait is for the source to disappear, which is the rule's last step; settle then lets any
    // handling of the archive copy finish before the checks.
    ASSERT_TRUE(wait_until([&] { return !exists_here(watched / "a.txt"); }));
    settle(watched, true);
    EXPECT_EQ(names_in(watched / "archive"), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(read_file(watched / "archive" / "a.txt"), read_file(temp / "a.txt"));
    const auto rows = rows_of(rule);
    // Two rows only. Had the archive copy been taken as a new file, it would have made another
    // copy row, and its own delete would have emptied archive.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].action_type, "copy");
    EXPECT_EQ(rows[0].details, (watched / "archive" / "a.txt").native());
    EXPECT_EQ(rows[1].action_type, "delete");
    EXPECT_EQ(rows[1].result, "success");
}

// draft.txt does not meet the StartsWith "done" condition, and settle ends that first look before
// the rename. Only the rename can then bring the file under the rule.
TEST_F(WatchedFolders, ARenamedFileIsProcessedUnderItsNewName) {
    add_folder(watched);
    model::ConditionGroup done;
    done.conditions.push_back(model::FileName{model::StringOperator::StartsWith, "done"});
    const auto rule = make_rule("Done", watched, {model::Move{outside}}, done);
    save(rule);
    start();

    write_file(watched / "draft.txt", "d");
    settle(watched);
    fs::rename(watched / "draft.txt", watched / "done.txt");

    ASSERT_TRUE(wait_until([&] { return exists_here(outside / "done.txt"); }));
    settle(watched);
    const auto rows = rows_of(rule);
    ASSERT_EQ(rows.size(), 1u);
    // The row carries the new name, done.txt.
    EXPECT_EQ(rows[0].file_path, (watched / "done.txt").native());
}

// The album, with a file in it and another in inner, is built outside the watched folder and moved
// in with one rename. Both files, including the one a level down, must be moved.
TEST_F(WatchedFolders, AFolderMovedInHasItsFilesProcessed) {
    add_folder(watched);
    const auto rule = make_rule("Out", watched, {model::Move{outside}}, extension_is("jpg"));
    save(rule);
    start();

    const auto album = temp / "elsewhere" / "album";
    fs::create_directories(album / "inner");
    write_file(album / "one.jpg", "1");
    write_file(album / "inner" / "two.jpg", "2");
    fs::rename(album, watched / "album");

    ASSERT_TRUE(wait_until([&] { return names_in(outside).size() == 2; }));
    settle(watched, true);
    EXPECT_EQ(names_in(outside), (std::vector<std::string>{"one.jpg", "two.jpg"}));
    EXPECT_EQ(rows_of(rule).size(), 2u);
}

// The missing folder and the paused one (added with false, so not enabled) come before watched.
// Neither may stop watched from being watched.
TEST_F(WatchedFolders, OnlyEnabledFoldersThatExistAreWatchedAtStart) {
    const auto missing = temp / "a-missing";  // listed before the folder that exists
    const auto paused = temp / "paused";
    fs::create_directories(paused);
    add_folder(missing);
    add_folder(paused, false);
    add_folder(watched);
    const auto paused_rule = make_rule("Paused", paused, {model::Move{outside}}, {});
    const auto watched_rule = make_rule("Watched", watched, {model::Move{outside}}, {});
    save(paused_rule);
    save(watched_rule);
    start();

    write_file(paused / "p.txt", "p");
    write_file(watched / "w.txt", "w");
    ASSERT_TRUE(wait_until([&] { return exists_here(outside / "w.txt"); }));
    // Both rules move to outside. p.txt still in paused and no rows for paused_rule show that the
    // paused folder's file was never handled.
    settle(watched);
    EXPECT_TRUE(exists_here(paused / "p.txt"));
    EXPECT_TRUE(rows_of(paused_rule).empty());
}

// GroupBy on the extension moves a.pdf into a PDF folder inside the watched folder. One row shows
// that the moved file was not taken again as a new file.
TEST_F(WatchedFolders, AGroupByEndsAfterOnePass) {
    add_folder(watched);
    const auto rule =
        make_rule("Sort", watched, {model::GroupBy{model::Extension{}}}, extension_is("pdf"));
    save(rule);
    start();

    write_file(watched / "a.pdf", "pdf");
    ASSERT_TRUE(wait_until([&] { return exists_here(watched / "PDF" / "a.pdf"); }));
    settle(watched, true);
    EXPECT_EQ(names_in(watched / "PDF"), std::vector<std::string>{"a.pdf"});
    EXPECT_EQ(rows_of(rule).size(), 1u);
}

// Each rule moves .txt files into the other rule's folder, so every move makes a file the other
// rule matches. One row per rule shows each file was moved once and then left where it landed.
TEST_F(WatchedFolders, TwoFoldersThatMoveFilesToEachOtherStopAfterOneMoveEach) {
    const auto other = temp / "other";
    fs::create_directories(other);
    add_folder(watched);
    add_folder(other);
    const auto there = make_rule("There", watched, {model::Move{other}}, extension_is("txt"));
    const auto back = make_rule("Back", other, {model::Move{watched}}, extension_is("txt"));
    save(there);
    save(back);
    start();

    write_file(watched / "a.txt", "a");
    write_file(other / "b.txt", "b");
    ASSERT_TRUE(
        wait_until([&] { return exists_here(other / "a.txt") && exists_here(watched / "b.txt"); }));
    settle(watched);
    settle(other);
    EXPECT_EQ(names_in(watched), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(names_in(other), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(rows_of(there).size(), 1u);
    EXPECT_EQ(rows_of(back).size(), 1u);
}

TEST_F(WatchedFolders, AfterLostChangesEveryFileIsProcessedOnceAndEarlierSourcesAreNotCopiedAgain) {
    add_folder(watched);
    const auto rule = make_rule("Backup", watched, {model::Copy{outside}}, extension_is("txt"));
    save(rule);
    start();
    // Toggles, through the app's state, whether the watcher loses the changes that reach it.
    const auto lose_changes = [&](bool losing) {
        const auto folder_watcher = app->state().watcher.lock();
        watcher::lose_changes(*folder_watcher, losing);
    };

    // Copied just before the loss: its status changed within the margin that the recovery
    // looks back over, so only what the watcher remembers keeps it from a second copy.
    write_file(watched / "early.txt", "e");
    ASSERT_TRUE(wait_until([&] { return exists_here(outside / "early.txt"); }));
    // While changes are lost, a file and a two-level sub-folder holding a file are made. Only a
    // recovery after the loss ends can find them.
    lose_changes(true);
    write_file(watched / "during.txt", "d");
    fs::create_directories(watched / "sub" / "inner");
    write_file(watched / "sub" / "inner" / "deep.txt", "i");
    lose_changes(false);

    // At least three: early.txt, during.txt and deep.txt.
    ASSERT_TRUE(wait_until([&] { return names_in(outside).size() >= 3; }));
    settle(watched, true);
    // later.txt is written into the sub-folder found by the recovery, which shows that folder is
    // watched afterwards.
    write_file(watched / "sub" / "inner" / "later.txt", "l");
    ASSERT_TRUE(wait_until([&] { return exists_here(outside / "later.txt"); }));
    settle(watched, true);
    EXPECT_EQ(names_in(outside),
              (std::vector<std::string>{"deep.txt", "during.txt", "early.txt", "later.txt"}));
    // A multiset keeps duplicates, so early.txt copied again by the recovery would appear twice
    // and fail the comparison.
    std::multiset<std::string> copied;
    for (const auto& row : rows_of(rule))
        copied.insert(fs::path(row.file_path).filename().native());
    EXPECT_EQ(copied,
              (std::multiset<std::string>{"deep.txt", "during.txt", "early.txt", "later.txt"}));
}

// remove_all takes away the watched folder itself. It is made again at the same path with a
// sub-folder, and the files in both must be moved.
TEST_F(WatchedFolders, AFolderRemovedAndMadeAgainIsWatchedAgain) {
    add_folder(watched);
    const auto rule = make_rule("Out", watched, {model::Move{outside}}, extension_is("txt"));
    save(rule);
    start();

    fs::remove_all(watched);
    fs::create_directories(watched / "sub");
    write_file(watched / "back.txt", "b");
    write_file(watched / "sub" / "deeper.txt", "d");

    ASSERT_TRUE(wait_until([&] { return names_in(outside).size() == 2; }));
    settle(watched, true);
    EXPECT_EQ(names_in(outside), (std::vector<std::string>{"back.txt", "deeper.txt"}));
    EXPECT_EQ(rows_of(rule).size(), 2u);
}

TEST_F(WatchedFolders, ABurstOfTenThousandFilesLosesNone) {
    // The database in memory where the machine has such a folder: the files' way through the
    // watcher is what is tested, not how fast the disk commits.
    const dovrel::testing::TempFolder memory(fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                                          : temp.path());
    ASSERT_TRUE(memory.ok());
    // data is set before start(), so the back end started below keeps its data in the memory
    // folder.
    data = memory / "data";
    add_folder(watched);
    const auto rule = make_rule("Out", watched, {model::Move{outside}}, extension_is("txt"));
    save(rule);
    start();

    constexpr int kFiles = 10'000;
    // Ten thousand files are written as fast as the loop goes, with no settle between them.
    for (int i = 0; i < kFiles; ++i)
        write_file(watched / ("file-" + std::to_string(i) + ".txt"), std::to_string(i));

    // On failure, the message gives how many were moved and the first file still left in the
    // watched folder.
    ASSERT_TRUE(wait_until([&] { return count_in(outside) >= kFiles; }))
        << count_in(outside) << " of " << kFiles << " moved; the first left: "
        << (names_in(watched).empty() ? "none" : names_in(watched).front());
    settle(watched);
    EXPECT_EQ(names_in(outside).size(), static_cast<std::size_t>(kFiles));
    const auto rows = rows_of(rule);
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(kFiles));
    // kFiles rows with kFiles distinct file paths means no file was logged twice.
    std::set<std::string> files;
    for (const auto& row : rows) {
        EXPECT_EQ(row.result, "success");
        files.insert(row.file_path);
    }
    EXPECT_EQ(files.size(), static_cast<std::size_t>(kFiles)) << "a file was processed twice";
    app.reset();  // before its database goes with `memory`
}

}  // namespace
}  // namespace dovrel::app
