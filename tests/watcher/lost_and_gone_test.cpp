// What the watcher does when the system loses changes, when a watched folder goes and comes
// back, and with folders it cannot watch.

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "util/unique_fd.hpp"
#include "watcher/folder_watcher.hpp"
#include "watcher/inotify_events.hpp"
#include "watcher_fixture.hpp"

namespace dovrel::watcher {
namespace {

using dovrel::testing::write_file;
using testing::created;
using testing::Seen;
using testing::sorted;
using testing::WatcherTest;
using testing::write_in_blocks;
namespace fs = std::filesystem;

using LostChanges = WatcherTest;

TEST_F(LostChanges, WhatChangedMeanwhileIsReportedOnceAndNewFoldersAreWatched) {
    fs::create_directories(root / "old" / "inner");
    write_file(root / "before.txt", "b");
    const auto open_file = root / "open.txt";
    const int fd = ::open(open_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "half", 4), 4);
    ASSERT_EQ(sorted(drain()), sorted({created(root / "old"), created(root / "old" / "inner"),
                                       created(root / "before.txt")}));

    lose_changes(*watcher, true);
    ASSERT_EQ(::close(fd), 0);  // its close is lost: it was waiting for it
    write_file(root / "during.txt", "d");
    write_file(root / "old" / "into-old.txt", "o");
    fs::create_directories(root / "new" / "deep");
    write_in_blocks(root / "new" / "deep" / "x.txt", std::string(10'000, 'x'), 3);
    fs::rename(root / "old", root / "renamed");  // unseen: its watch must follow all the same
    lose_changes(*watcher, false);

    // before.txt changed less than a second before, but was reported after that change.
    EXPECT_EQ(sorted(drain_new_folders()),
              sorted({created(open_file), created(root / "during.txt"), created(root / "renamed"),
                      created(root / "renamed" / "into-old.txt"), created(root / "new"),
                      created(root / "new" / "deep"), created(root / "new" / "deep" / "x.txt")}));

    write_file(root / "new" / "deep" / "later.txt", "l");
    write_file(root / "renamed" / "later.txt", "l");
    write_file(root / "renamed" / "inner" / "later.txt", "l");
    EXPECT_EQ(drain(), (std::vector<Seen>{created(root / "new" / "deep" / "later.txt"),
                                          created(root / "renamed" / "later.txt"),
                                          created(root / "renamed" / "inner" / "later.txt")}));
}

// The system queues one notice of an overflow, and no other while that one is queued. Behind
// it, it queues changes again as soon as there is room and drops them again, unnoticed,
// whenever the queue fills before the notice is read: what is read after the notice is older
// than the look the notice starts, and has gaps of its own. Here the reading thread is held
// while a burst overflows the real queue, lets four reads' worth of room through, and a
// second burst fills that room, its files opened, written and closed in groups: wherever the
// queue fills up, files have their open queued and their close dropped. Two files watched by
// themselves are written in that second burst, read after the first look: one whole, one
// whose close comes once the queue is full.
TEST_F(LostChanges, EveryFileIsReportedOnceWhenChangesBehindTheNoticeOfAnOverflowAreDroppedToo) {
    std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
    std::size_t limit = 0;
    // Four reads' worth of room behind the notice, 32 bytes an event.
    const std::size_t room = 4 * detail::kBufferSize / (sizeof(inotify_event) + 16);
    if (!(limit_file >> limit) || limit < 2 * room || limit > 100'000)
        GTEST_SKIP() << "the system's queue limit is unknown, or too small or large to fill here";
    const fs::path whole = temp / "whole.txt";
    const fs::path unclosed = temp / "unclosed.txt";
    for (const auto& file : {whole, unclosed}) {
        write_file(file, "before");
        ASSERT_TRUE(watch_folder(*watcher, file));
    }

    std::vector<fs::path> files;
    const auto name = [&](char group, std::size_t i) {
        std::string digits = std::to_string(i);
        digits.insert(0, 6 - digits.size(), '0');  // one length: as many events in each read
        return root / (std::string(1, group) + "-" + digits + ".txt");
    };
    gate_reads(*watcher, 0);
    // Four notifications a file: past the limit, the notice is queued and the rest dropped.
    for (std::size_t i = 0; i < limit / 4 + 100; ++i) {
        files.push_back(name('a', i));
        write_file(files.back(), "a");
    }
    gate_reads(*watcher, 4);
    constexpr std::size_t kGroup = 200;
    util::UniqueFd writing;
    for (std::size_t first = 0; first < room / 4 + 4 * kGroup; first += kGroup) {
        if (first == 3 * kGroup) {  // past the first read behind the notice
            write_file(whole, "after");
            writing = util::UniqueFd(::open(unclosed.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
            ASSERT_TRUE(writing);
            ASSERT_EQ(::write(writing.get(), "more", 4), 4);
        }
        std::vector<util::UniqueFd> open;
        for (std::size_t i = first; i < first + kGroup; ++i) {
            files.push_back(name('b', i));
            open.emplace_back(::open(files.back().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            ASSERT_TRUE(open.back()) << files.back();
        }
        for (const auto& fd : open)
            ASSERT_EQ(::write(fd.get(), "b", 1), 1);
    }
    writing = util::UniqueFd();  // the queue is full: its close is dropped
    files.push_back(whole);
    files.push_back(unclosed);
    gate_reads(*watcher, std::nullopt);

    std::set<std::string> unseen;
    for (const auto& file : files)
        unseen.insert(file.native());
    std::size_t again = 0;  // reports of a file reported before
    const auto take = [&](FileEventKind kind, const std::string& path) {
        EXPECT_EQ(kind, FileEventKind::Created) << path;
        if (unseen.erase(path) == 0)
            ++again;
    };
    const auto deadline = testing::Clock::now() + testing::kDeadline;
    while (!unseen.empty() && testing::Clock::now() < deadline) {
        if (const auto event = events->pop_for(std::chrono::milliseconds(100)))
            take(event->kind, event->path);
    }
    for (const auto& [kind, path] : drain_new_folders())
        take(kind, path);
    EXPECT_TRUE(unseen.empty()) << unseen.size() << " never reported, the first "
                                << (unseen.empty() ? "" : *unseen.begin());
    EXPECT_EQ(again, 0u) << "reported more than once";
    EXPECT_FALSE(holds_until_quiet(*watcher, unclosed)) << "waits for the close that was dropped";
    const auto messages = log_messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& message) {
        return message.starts_with("Changes were lost");
    })) << "the queue did not overflow";
}

using GoneRoots = WatcherTest;

// The fixture's root stays watched throughout, for the sentinels; `folder` is the root that
// goes. Its parent is not watched.
TEST_F(GoneRoots, ARootThatGoesIsWatchedAgainWhenItIsBack) {
    struct Case {
        const char* name;
        bool renamed;  // renamed away and back, else removed and made again
    };
    for (const Case& c : {Case{"removed", false}, Case{"renamed", true}}) {
        SCOPED_TRACE(c.name);
        const auto folder = temp / c.name;
        const auto away = temp / (std::string(c.name) + "-away");
        fs::create_directories(folder / "sub");
        write_file(folder / "sub" / "kept.txt", "k");
        ASSERT_TRUE(watch_folder(*watcher, folder));

        std::vector<Seen> back_with;
        if (c.renamed) {
            fs::rename(folder, away);
            (void)drain();
            write_file(away / "sub" / "unseen.txt", "u");  // not a watched folder now
            EXPECT_EQ(drain(), std::vector<Seen>{});
            fs::rename(away, folder);
            // Back, it is a folder that appeared: what it holds is reported.
            back_with = {created(folder / "sub"), created(folder / "sub" / "kept.txt"),
                         created(folder / "sub" / "unseen.txt")};
        } else {
            fs::remove_all(folder);
            (void)drain();
            fs::create_directories(folder);
        }
        write_file(folder / "after.txt", "a");
        back_with.push_back(created(folder / "after.txt"));
        EXPECT_EQ(sorted(drain_new_folders()), sorted(back_with));

        fs::create_directories(folder / "made-later");
        write_file(folder / "made-later" / "deep.txt", "d");
        EXPECT_EQ(
            sorted(drain_new_folders()),
            sorted({created(folder / "made-later"), created(folder / "made-later" / "deep.txt")}));
    }
}

TEST_F(GoneRoots, ARootUnwatchedWhileGoneIsNotWatchedWhenItIsBack) {
    const auto folder = temp / "gone";
    fs::create_directories(folder);
    ASSERT_TRUE(watch_folder(*watcher, folder));
    fs::remove_all(folder);
    (void)drain();

    ASSERT_TRUE(unwatch_folder(*watcher, folder));
    fs::create_directories(folder / "sub");
    write_file(folder / "a.txt", "a");
    write_file(folder / "sub" / "b.txt", "b");
    EXPECT_EQ(drain_new_folders(), std::vector<Seen>{});
}

// Folders the watcher cannot watch are named once in a warning, also when a recovery from
// lost changes walks past them again.
class UnwatchableFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        // Readable for the watcher below, which runs as another user.
        fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
        fs::create_directories(root);
    }

    void TearDown() override {
        // The long chain of folders is taken down from the inside, a name at a time.
        for (std::size_t i = chain.size(); i-- > 1;)
            ::unlinkat(chain[i - 1].get(), chain_name.c_str(), AT_REMOVEDIR);
        chain.clear();
        if (fs::exists(locked))
            fs::permissions(locked, fs::perms::owner_all);
    }

    // Folders one inside the other below `root` until the path is longer than PATH_MAX; the
    // first folder whose path is too long.
    fs::path make_long_chain() {
        chain.emplace_back(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        fs::path path = root;
        fs::path first_too_long;
        while (path.native().size() <= PATH_MAX + chain_name.size()) {
            EXPECT_EQ(::mkdirat(chain.back().get(), chain_name.c_str(), 0755), 0);
            chain.emplace_back(
                ::openat(chain.back().get(), chain_name.c_str(), O_RDONLY | O_DIRECTORY));
            EXPECT_TRUE(chain.back());
            path /= chain_name;
            if (first_too_long.empty() && path.native().size() >= PATH_MAX)
                first_too_long = path;
        }
        return first_too_long;
    }

    // The watcher's threads are made by a thread that reads the file system as nobody, so
    // that permissions hold even when the tests run with the rights to pass over them.
    void start_watcher() {
        std::thread([&] {
            if (::geteuid() == 0)
                ::setfsuid(65534);
            permissions_hold =
                !util::UniqueFd(::open(locked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            auto made =
                create_folder_watcher(events, util::Log([this](const util::LogEvent& event) {
                                          if (event.level != util::LogLevel::Warn)
                                              return;
                                          const std::lock_guard lock(log_mutex);
                                          warnings.push_back(event.message);
                                      }));
            ASSERT_TRUE(made);
            watcher.emplace(std::move(*made));
        }).join();
        ASSERT_TRUE(watcher);
    }

    std::vector<std::string> logged_warnings() {
        const std::lock_guard lock(log_mutex);
        return warnings;
    }

    dovrel::testing::TempFolder temp;
    fs::path root = temp / "root";
    fs::path locked = root / "locked";
    const std::string chain_name = std::string(200, 'n');
    std::vector<util::UniqueFd> chain;
    std::shared_ptr<EventChannel> events = std::make_shared<EventChannel>();
    std::optional<FolderWatcher> watcher;
    bool permissions_hold = false;
    std::mutex log_mutex;
    std::vector<std::string> warnings;
};

TEST_F(UnwatchableFolders, EachIsNamedInOneWarning) {
    fs::create_directories(locked / "inside");
    fs::permissions(locked, fs::perms::none);
    const auto too_long = make_long_chain();
    start_watcher();
    if (!permissions_hold)
        GTEST_SKIP() << "a folder without permissions can be read here";

    ASSERT_TRUE(watch_folder(*watcher, root));
    lose_changes(*watcher, true);
    lose_changes(*watcher, false);
    // The recovery's walk is done once a later root's walk is: walks follow one another.
    fs::create_directories(temp / "later");
    ASSERT_TRUE(watch_folder(*watcher, temp / "later"));
    watcher.reset();  // every warning is logged once the watcher has gone

    auto logged = logged_warnings();
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(logged,
              (std::vector<std::string>{
                  "Cannot watch \"" + locked.native() + "\": Permission denied (os error 13)",
                  "Cannot watch \"" + too_long.native() + "\": File name too long (os error 36)",
                  "Changes were lost (the system's queue of changes overflowed); the watched "
                  "folders are looked through again"}));
}

}  // namespace
}  // namespace dovrel::watcher
