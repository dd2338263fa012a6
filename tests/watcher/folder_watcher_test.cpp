#include "watcher/folder_watcher.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "support/appending_writer.hpp"
#include "watcher_fixture.hpp"

namespace dovrel::watcher {
namespace {

using dovrel::testing::write_file;
using testing::created;
using testing::modified;
using testing::removed;
using testing::Seen;
using testing::sorted;
using testing::WatcherTest;
using testing::write_in_blocks;
namespace fs = std::filesystem;

using FolderWatcherTest = WatcherTest;

TEST_F(FolderWatcherTest, ANewFileIsReportedOnceWhenItsWriterClosesIt) {
    const auto file = root / "report.pdf";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    for (int block = 0; block < 5; ++block) {
        const std::string data(4096, static_cast<char>('a' + block));
        ASSERT_EQ(::write(fd, data.data(), data.size()), 4096);
        ASSERT_EQ(::fchmod(fd, 0600), 0);  // attributes set while writing belong to the write
    }
    EXPECT_EQ(drain(), std::vector<Seen>{}) << "reported while still open";

    ASSERT_EQ(::close(fd), 0);
    EXPECT_EQ(drain(), std::vector<Seen>{created(file)});
}

TEST_F(FolderWatcherTest, ALaterWriteIsOneModifiedOnceQuiet) {
    const auto file = root / "notes.txt";
    write_file(file, "first");
    ASSERT_EQ(drain(), std::vector<Seen>{created(file)});

    // Two writers one after the other, within the quiet time: one change.
    write_in_blocks(file, std::string(100'000, 'x'), 10);
    write_in_blocks(file, "again", 1);
    EXPECT_EQ(drain(), std::vector<Seen>{modified(file)});
}

TEST_F(FolderWatcherTest, AFileWrittenInSeveralOpensIsReportedOnceAfterTheLast) {
    struct Case {
        const char* name;
        bool exists_before;  // a later write of a file reported before
    };
    for (const Case& c : {Case{"new.bin", false}, Case{"existing.bin", true}}) {
        SCOPED_TRACE(c.name);
        const auto file = root / c.name;
        if (c.exists_before) {
            write_file(file, "");
            ASSERT_EQ(drain(), std::vector<Seen>{created(file)});
        }
        // Ten steps 200 ms apart, each its own open and close.
        dovrel::testing::AppendingWriter writer(file, 10, std::chrono::milliseconds(200));
        // Whatever the watcher reports while the writer is at work comes before its end.
        std::vector<Seen> during;
        while (!writer.finished()) {
            if (const auto event = events->pop_for(std::chrono::milliseconds(50)))
                during.emplace_back(event->kind, event->path);
        }
        ASSERT_TRUE(writer.finish());
        EXPECT_EQ(during, std::vector<Seen>{}) << "reported before its writer's last close";
        EXPECT_EQ(drain(), std::vector<Seen>{c.exists_before ? modified(file) : created(file)});
        EXPECT_EQ(dovrel::testing::read_file(file), dovrel::testing::AppendingWriter::contents(10));
    }
}

TEST_F(FolderWatcherTest, AFileHeldOpenIsReportedOnceQuietAfterItsClose) {
    // Pauses longer than the quiet time while the writer holds the file open.
    const auto file = root / "slow.log";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    for (int block = 0; block < 2; ++block) {
        ASSERT_EQ(::write(fd, "line\n", 5), 5);
        EXPECT_EQ(drain(), std::vector<Seen>{}) << "reported while still open";
    }
    ASSERT_EQ(::close(fd), 0);
    EXPECT_EQ(drain(), std::vector<Seen>{created(file)});
}

// Whatever arrives whole is reported when it arrives, before a file written in place just
// before it, whose quiet time is still running.
TEST_F(FolderWatcherTest, AFileRenamedInIsReportedBeforeTheQuietTimeOfOneWrittenInPlace) {
    const auto outside = temp / "outside";
    fs::create_directories(outside);
    write_file(outside / "moved.pdf", "m");

    write_file(root / "written.txt", "w");
    fs::rename(outside / "moved.pdf", root / "moved.pdf");
    // Written under a temporary name and renamed once whole, as browsers do.
    write_file(root / "download.pdf.part", "d");
    fs::rename(root / "download.pdf.part", root / "download.pdf");

    EXPECT_EQ(drain(),
              (std::vector<Seen>{created(root / "moved.pdf"), created(root / "download.pdf"),
                                 created(root / "written.txt")}));
}

TEST_F(FolderWatcherTest, AnAttributeChangeIsModified) {
    const auto file = root / "a.txt";
    write_file(file, "x");
    ASSERT_EQ(drain(), std::vector<Seen>{created(file)});

    fs::permissions(file, fs::perms::owner_read);
    EXPECT_EQ(drain(), std::vector<Seen>{modified(file)});
}

TEST_F(FolderWatcherTest, EntriesThatArriveWholeAreReportedAtOnce) {
    const auto outside = temp / "outside";
    fs::create_directories(outside);
    write_file(outside / "moved.txt", "m");
    write_file(outside / "linked.txt", "l");

    fs::rename(outside / "moved.txt", root / "moved.txt");
    fs::create_hard_link(outside / "linked.txt", root / "linked.txt");
    fs::create_symlink(outside / "linked.txt", root / "link");
    fs::create_directory(root / "folder");

    EXPECT_EQ(drain(), (std::vector<Seen>{created(root / "moved.txt"), created(root / "linked.txt"),
                                          created(root / "link"), created(root / "folder")}));
}

// How careful writers (and the program's own copies) make a file: written whole with no name,
// then linked in. The system shows the temporary only by its attribute changes, under a name
// of its own, "#" and a number.
TEST_F(FolderWatcherTest, AnUnnamedTemporaryIsReportedOnlyUnderTheNameItIsGiven) {
    for (const bool linked : {true, false}) {
        const int fd = ::open(root.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0)
            GTEST_SKIP() << "no unnamed temporaries in " << root;
        ASSERT_EQ(::write(fd, "whole", 5), 5);
        ASSERT_EQ(::fchmod(fd, 0644), 0);
        if (linked) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            ASSERT_EQ(::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, (root / "made.txt").c_str(),
                               AT_SYMLINK_FOLLOW),
                      0);
        }
        ASSERT_EQ(::close(fd), 0);
        EXPECT_EQ(drain(),
                  linked ? std::vector<Seen>{created(root / "made.txt")} : std::vector<Seen>{});
    }
    // It is a file like any other from then on.
    write_file(root / "made.txt", "changed");
    EXPECT_EQ(drain(), std::vector<Seen>{modified(root / "made.txt")});
}

TEST_F(FolderWatcherTest, RenamesMovesAndDeletions) {
    fs::create_directories(root / "sub");
    write_file(root / "a.txt", "a");
    ASSERT_EQ(drain().size(), 2u);

    // The old name follows once quiet: a new file may be written under it at once.
    fs::rename(root / "a.txt", root / "b.txt");
    EXPECT_EQ(drain(), (std::vector<Seen>{modified(root / "b.txt"), modified(root / "a.txt")}));

    fs::rename(root / "b.txt", root / "sub" / "b.txt");
    EXPECT_EQ(drain(),
              (std::vector<Seen>{removed(root / "b.txt"), created(root / "sub" / "b.txt")}));

    fs::rename(root / "sub" / "b.txt", temp / "b.txt");
    EXPECT_EQ(drain(), std::vector<Seen>{removed(root / "sub" / "b.txt")});

    write_file(root / "c.txt", "c");
    ASSERT_EQ(drain(), std::vector<Seen>{created(root / "c.txt")});
    fs::remove(root / "c.txt");
    EXPECT_EQ(drain(), std::vector<Seen>{removed(root / "c.txt")});
}

TEST_F(FolderWatcherTest, AFileMadeAndGoneBeforeItsCloseIsNotReported) {
    const auto file = root / "scratch.tmp";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    fs::rename(file, root / "renamed.tmp");  // a file not reported yet is reported by its new name
    ASSERT_EQ(::close(fd), 0);
    EXPECT_EQ(drain(), std::vector<Seen>{created(root / "renamed.tmp")});

    const int other = ::open((root / "gone.tmp").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(other, 0);
    fs::remove(root / "gone.tmp");
    ASSERT_EQ(::close(other), 0);
    EXPECT_EQ(drain(), std::vector<Seen>{});
}

TEST_F(FolderWatcherTest, FilesInNewSubFoldersAreReportedOnceEach) {
    // Many rounds, because the sub-folders and the file race the watcher's new watches.
    for (int round = 0; round < 8; ++round) {
        const auto top = root / ("top" + std::to_string(round));
        const auto deepest = top / "b" / "c";
        fs::create_directories(deepest);
        write_in_blocks(deepest / "file.txt", std::string(10'000, 'f'), 4);
        EXPECT_EQ(sorted(drain_new_folders()),
                  sorted({created(top), created(top / "b"), created(deepest),
                          created(deepest / "file.txt")}))
            << "round " << round;
    }
}

TEST_F(FolderWatcherTest, AFolderMovedInIsWatchedAndWhatItHoldsIsReported) {
    const auto outside = temp / "outside" / "album";
    fs::create_directories(outside / "inner");
    write_file(outside / "one.jpg", "1");
    write_file(outside / "inner" / "two.jpg", "2");

    fs::rename(outside, root / "album");
    EXPECT_EQ(
        sorted(drain_new_folders()),
        sorted({created(root / "album"), created(root / "album" / "one.jpg"),
                created(root / "album" / "inner"), created(root / "album" / "inner" / "two.jpg")}));

    write_file(root / "album" / "inner" / "three.jpg", "3");
    EXPECT_EQ(drain(), std::vector<Seen>{created(root / "album" / "inner" / "three.jpg")});
}

TEST_F(FolderWatcherTest, RenamedAndMovedFoldersAreFollowed) {
    fs::create_directories(root / "old" / "deep");
    fs::create_directories(root / "other");
    ASSERT_EQ(drain().size(), 3u);

    fs::rename(root / "old", root / "new");
    EXPECT_EQ(drain(), (std::vector<Seen>{modified(root / "new"), modified(root / "old")}));
    write_file(root / "new" / "deep" / "a.txt", "a");
    EXPECT_EQ(drain(), std::vector<Seen>{created(root / "new" / "deep" / "a.txt")});

    fs::rename(root / "new", root / "other" / "moved");
    EXPECT_EQ(drain(),
              (std::vector<Seen>{removed(root / "new"), created(root / "other" / "moved")}));
    write_file(root / "other" / "moved" / "deep" / "b.txt", "b");
    EXPECT_EQ(drain(), std::vector<Seen>{created(root / "other" / "moved" / "deep" / "b.txt")});

    // Moved out: no longer watched, even though the folder still exists.
    fs::rename(root / "other" / "moved", temp / "away");
    EXPECT_EQ(drain(), std::vector<Seen>{removed(root / "other" / "moved")});
    write_file(temp / "away" / "deep" / "c.txt", "c");
    EXPECT_EQ(drain(), std::vector<Seen>{});
}

TEST_F(FolderWatcherTest, NestedRootsShareWatchesAndReportOnce) {
    const auto inner = root / "inner";
    const auto elsewhere = temp / "elsewhere";  // a third root, for the sentinels
    fs::create_directories(inner / "deep");
    fs::create_directories(elsewhere);
    ASSERT_EQ(drain().size(), 2u);
    ASSERT_TRUE(watch_folder(*watcher, elsewhere));
    ASSERT_TRUE(watch_folder(*watcher, inner));

    write_file(inner / "deep" / "a.txt", "a");
    EXPECT_EQ(drain(elsewhere), std::vector<Seen>{created(inner / "deep" / "a.txt")});

    ASSERT_TRUE(unwatch_folder(*watcher, root));
    write_file(inner / "deep" / "b.txt", "b");
    write_file(root / "outer.txt", "o");
    EXPECT_EQ(drain(elsewhere), std::vector<Seen>{created(inner / "deep" / "b.txt")});

    ASSERT_TRUE(unwatch_folder(*watcher, inner));
    write_file(inner / "deep" / "c.txt", "c");
    EXPECT_EQ(drain(elsewhere), std::vector<Seen>{});

    // Watched again from the outer root, every folder is watched again.
    ASSERT_TRUE(watch_folder(*watcher, root));
    write_file(inner / "deep" / "d.txt", "d");
    EXPECT_EQ(drain(elsewhere), std::vector<Seen>{created(inner / "deep" / "d.txt")});
}

TEST_F(FolderWatcherTest, ARootWatchedTwiceStopsAtOneUnwatch) {
    const auto elsewhere = temp / "elsewhere";  // a second root, for the sentinels
    fs::create_directories(elsewhere);
    ASSERT_TRUE(watch_folder(*watcher, elsewhere));
    ASSERT_TRUE(watch_folder(*watcher, root));  // the fixture's root, asked for again

    write_file(root / "a.txt", "a");
    EXPECT_EQ(drain(elsewhere), std::vector<Seen>{created(root / "a.txt")}) << "reported twice";

    ASSERT_TRUE(unwatch_folder(*watcher, root));
    write_file(root / "b.txt", "b");
    EXPECT_EQ(drain(elsewhere), std::vector<Seen>{}) << "still watched after its unwatch";
}

TEST_F(FolderWatcherTest, AFileCanBeWatchedByItself) {
    const auto elsewhere = temp / "elsewhere";
    fs::create_directories(elsewhere);
    ASSERT_TRUE(watch_folder(*watcher, elsewhere));
    const auto file = temp / "single.txt";
    write_file(file, "1");
    ASSERT_TRUE(watch_folder(*watcher, file));

    write_in_blocks(file, "22", 2);
    EXPECT_EQ(drain(elsewhere), std::vector<Seen>{modified(file)});
    fs::remove(file);
    EXPECT_EQ(drain(elsewhere), std::vector<Seen>{removed(file)});
}

TEST_F(FolderWatcherTest, WatchingAndUnwatchingLogAndAnswer) {
    const auto missing = temp / "missing";
    const auto refused = watch_folder(*watcher, missing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        display_text(refused.error()),
        "Input watch path is neither a file nor a directory. about [\"" + missing.native() + "\"]");

    EXPECT_TRUE(unwatch_folder(*watcher, temp / "never-watched"));

    // Cut at its NUL byte this would name the watched root; it names nothing.
    const auto with_nul =
        watch_folder(*watcher, fs::path(root.native() + std::string(1, '\0') + "x"));
    ASSERT_FALSE(with_nul);
    EXPECT_EQ(with_nul.error().kind, WatchErrorKind::Generic);

    const auto messages = log_messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], "Starting watch on: \"" + root.native() + "\"");
    EXPECT_EQ(messages[1], "Starting watch on: \"" + missing.native() + "\"");
    EXPECT_EQ(messages[2], "Stopping watch on: \"" + (temp / "never-watched").native() + "\"");
    EXPECT_EQ(messages[3], "Starting watch on: \"" + root.native() + "\\0x\"");
    const std::lock_guard lock(log_mutex);
    for (const auto& event : log) {
        EXPECT_EQ(event.level, util::LogLevel::Info);
        EXPECT_EQ(event.target, "dovrel_lib::watcher");
    }
}

// Mail programs deliver so: the message written under a name of their own, linked into the
// folder, and that first name removed at once. The folder's name is the one left.
TEST_F(FolderWatcherTest, FilesLinkedInWhoseOtherNameGoesAtOnceAreReportedOnceEach) {
    const auto stage = temp / "stage";
    fs::create_directories(stage);
    constexpr int kFiles = 200;
    std::vector<Seen> expected;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "msg" + std::to_string(i);
        write_file(stage / name, "message " + std::to_string(i));
        fs::create_hard_link(stage / name, root / name);
        fs::remove(stage / name);
        expected.push_back(created(root / name));
    }
    EXPECT_EQ(sorted(drain()), sorted(expected));
}

// A writer that makes the file, and then prepares its data for longer than the quiet time
// before its first write: the file is its until its close.
TEST_F(FolderWatcherTest, AWriterThatPausesBeforeItsFirstWriteGivesOneReportAfterItsClose) {
    const auto file = root / "prepared.bin";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(drain(), std::vector<Seen>{}) << "reported before its first write";
    const std::string data(100'000, 'p');
    ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ASSERT_EQ(::close(fd), 0);
    EXPECT_EQ(drain(), std::vector<Seen>{created(file)});
}

// An empty file that no writer opens (made by mknod, or linked in empty) is not held for
// ever: it is reported once quiet.
TEST_F(FolderWatcherTest, AnEmptyFileMadeWithoutAWriterIsReportedOnceQuiet) {
    const auto file = root / "made-by-mknod";
    ASSERT_EQ(::mknod(file.c_str(), S_IFREG | 0644, 0), 0);
    EXPECT_EQ(drain(), std::vector<Seen>{created(file)});
}

// A browser that makes the file empty under its final name, downloads into "NAME.part" and
// renames that over it when done; or removes it, when the download is cancelled.
TEST_F(FolderWatcherTest, AFileIsHeldWhileItsDownloadCompanionIsThere) {
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "done");
        const auto file = root / (cancelled ? "cancelled.bin" : "done.bin");
        const fs::path part = file.native() + ".part";
        write_file(file, "");
        const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "data", 4), 4);
        std::this_thread::sleep_for(kQuietTime + std::chrono::milliseconds(300));
        EXPECT_TRUE(holds_until_quiet(*watcher, file));
        EXPECT_EQ(drain(), std::vector<Seen>{}) << "reported during the download";
        ASSERT_EQ(::write(fd, "more", 4), 4);
        ASSERT_EQ(::close(fd), 0);
        if (cancelled)
            fs::remove(part);
        else
            fs::rename(part, file);
        EXPECT_EQ(drain(), std::vector<Seen>{created(file)});
        EXPECT_EQ(dovrel::testing::read_file(file), cancelled ? "" : "datamore");
    }
}

// An editor's save that moves the old version aside ("notes.txt~") and writes the new one in
// place: the new one is reported once whole, the old name not on its own while it is written.
TEST_F(FolderWatcherTest, ASaveThatMovesTheOldVersionAsideIsReportedOnceWhole) {
    const auto file = root / "notes.txt";
    const fs::path aside = file.native() + "~";
    write_file(file, "first");
    ASSERT_EQ(drain(), std::vector<Seen>{created(file)});
    for (const int blocks : {1, 8}) {
        SCOPED_TRACE(blocks);
        if (fs::remove(aside)) {
            ASSERT_EQ(drain(), std::vector<Seen>{removed(aside)}) << "the old backup";
        }
        fs::rename(file, aside);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(256 * 1024, 'n');
        for (int at = 0; at < blocks; ++at) {
            if (at > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(75));
            ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
            if (at == 0) {
                EXPECT_TRUE(holds_until_quiet(*watcher, file))
                    << "its new version is being written";
            }
        }
        ASSERT_EQ(::close(fd), 0);
        EXPECT_EQ(drain(), (std::vector<Seen>{modified(aside), created(file)}));
    }
}

// The manual run asks whether the watcher holds a file; it must know of every change made
// before it asks, and answer for the file by whatever spelling the run lists it.
TEST_F(FolderWatcherTest, WhatTheWatcherHoldsIsWhatItWillStillReport) {
    write_file(temp / "before.txt", "b");
    fs::rename(temp / "before.txt", root / "before.txt");
    ASSERT_EQ(drain(), std::vector<Seen>{created(root / "before.txt")});
    EXPECT_FALSE(holds_until_quiet(*watcher, root / "before.txt")) << "reported already";

    const auto file = root / "written.txt";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "w", 1), 1);
    // Asked at once, with no wait for the notifier's thread: the change is known.
    EXPECT_TRUE(holds_until_quiet(*watcher, file));
    EXPECT_TRUE(holds_until_quiet(*watcher, fs::path(root.native() + "//./written.txt")));
    EXPECT_FALSE(holds_until_quiet(*watcher, temp / "written.txt")) << "not watched";
    ASSERT_EQ(::close(fd), 0);
    EXPECT_TRUE(holds_until_quiet(*watcher, file)) << "waiting for its quiet time";
    EXPECT_EQ(drain(), std::vector<Seen>{created(file)});
    EXPECT_FALSE(holds_until_quiet(*watcher, file));
}

TEST_F(FolderWatcherTest, TheChannelClosesWhenTheWatcherGoes) {
    write_file(root / "last.txt", "l");
    (void)until(created(root / "last.txt"));
    watcher.reset();
    EXPECT_TRUE(events->closed());
    EXPECT_FALSE(events->pop().has_value());
}

}  // namespace
}  // namespace dovrel::watcher
