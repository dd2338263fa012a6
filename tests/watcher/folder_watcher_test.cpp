#include "watcher/folder_watcher.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

    fs::rename(root / "a.txt", root / "b.txt");
    EXPECT_EQ(drain(), (std::vector<Seen>{modified(root / "a.txt"), modified(root / "b.txt")}));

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
    EXPECT_EQ(drain(), (std::vector<Seen>{modified(root / "old"), modified(root / "new")}));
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

TEST_F(FolderWatcherTest, TheChannelClosesWhenTheWatcherGoes) {
    write_file(root / "last.txt", "l");
    (void)until(created(root / "last.txt"));
    watcher.reset();
    EXPECT_TRUE(events->closed());
    EXPECT_FALSE(events->pop().has_value());
}

}  // namespace
}  // namespace dovrel::watcher
