#pragma once
// A real folder watched by a real FolderWatcher over inotify, and the means to read what it
// reported. Waits have generous deadlines; nothing depends on how fast the watcher is.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"
#include "util/log.hpp"
#include "watcher/folder_watcher.hpp"

namespace dovrel::watcher {

inline void PrintTo(FileEventKind kind, std::ostream* out) {
    *out << (kind == FileEventKind::Created    ? "Created"
             : kind == FileEventKind::Modified ? "Modified"
                                               : "Removed");
}

}  // namespace dovrel::watcher

namespace dovrel::watcher::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
inline constexpr auto kDeadline = std::chrono::seconds(30);

// An event without its time, for comparing.
using Seen = std::pair<FileEventKind, std::string>;

inline Seen created(const fs::path& path) {
    return {FileEventKind::Created, path.native()};
}
inline Seen modified(const fs::path& path) {
    return {FileEventKind::Modified, path.native()};
}
inline Seen removed(const fs::path& path) {
    return {FileEventKind::Removed, path.native()};
}

inline std::vector<Seen> sorted(std::vector<Seen> seen) {
    std::sort(seen.begin(), seen.end());
    return seen;
}

// Writes `contents` through one descriptor in `blocks` writes, then closes it.
inline void write_in_blocks(const fs::path& path, const std::string& contents, int blocks = 1) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    const std::size_t step = contents.size() / blocks + 1;
    for (std::size_t at = 0; at < contents.size(); at += step) {
        const auto size = std::min(step, contents.size() - at);
        ASSERT_EQ(::write(fd, contents.data() + at, size), static_cast<ssize_t>(size));
    }
    ASSERT_EQ(::close(fd), 0);
}

class WatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        root = temp / "root";
        fs::create_directories(root);
        events = std::make_shared<EventChannel>();
        auto made = create_folder_watcher(events, util::Log([this](const util::LogEvent& event) {
                                              const std::lock_guard lock(log_mutex);
                                              log.push_back(event);
                                          }));
        ASSERT_TRUE(made) << (std::holds_alternative<WatchError>(made.error())
                                  ? display_text(std::get<WatchError>(made.error()))
                                  : std::string("the forwarding thread did not start"));
        watcher.emplace(std::move(*made));
        const auto watched = watch_folder(*watcher, root);
        ASSERT_TRUE(watched) << display_text(watched.error());
    }

    // Every event reported before this call, sentinels left out. It writes a sentinel file
    // into `sentinel_folder` (a watched folder) and waits for it, then moves a second one in
    // and waits for that: the watcher reports in the order it reads and files written in place
    // in the order their quiet time ends, so whatever was written before the first is out
    // before it, and whatever it still held back when the first came is out before the second.
    std::vector<Seen> drain(const fs::path& sentinel_folder) { return drain_in(sentinel_folder); }
    std::vector<Seen> drain() { return drain_in(root); }

    // The same after a change that made or moved in folders: what was found in them is
    // reported only once it has been quiet for a while, so the second sentinel waits for that.
    std::vector<Seen> drain_new_folders() { return drain_in(root, true); }

    // The events up to and including `wanted`; fails the test when it does not come in time.
    std::vector<Seen> until(const Seen& wanted) {
        std::vector<Seen> seen;
        take_until(wanted, seen);
        return seen;
    }

    std::vector<std::string> log_messages() {
        const std::lock_guard lock(log_mutex);
        std::vector<std::string> messages;
        for (const auto& event : log)
            messages.push_back(event.message);
        return messages;
    }

    dovrel::testing::TempFolder temp;
    fs::path root;
    std::shared_ptr<EventChannel> events;
    std::optional<FolderWatcher> watcher;
    std::mutex log_mutex;
    std::vector<util::LogEvent> log;

  private:
    std::vector<Seen> drain_in(const fs::path& sentinel_folder, bool outwait_found = false) {
        std::vector<Seen> seen;
        for (int round = 0; round < 2; ++round) {
            const std::string name = ".sentinel-" + std::to_string(sentinels++);
            const auto sentinel = sentinel_folder / name;
            if (round == 0) {
                dovrel::testing::write_file(sentinel, "s");
            } else {
                dovrel::testing::write_file(temp / name, "s");
                fs::rename(temp / name, sentinel);
            }
            take_until(created(sentinel), seen);
            if (outwait_found && round == 0)
                std::this_thread::sleep_for(kQuietTime + std::chrono::milliseconds(100));
        }
        return seen;
    }

    void take_until(const Seen& wanted, std::vector<Seen>& seen) {
        const auto deadline = Clock::now() + kDeadline;
        while (Clock::now() < deadline) {
            const auto event = events->pop_for(std::chrono::milliseconds(100));
            if (!event)
                continue;
            Seen got{event->kind, event->path};
            if (got == wanted)
                return;
            if (!std::filesystem::path(event->path).filename().native().starts_with(".sentinel-"))
                seen.push_back(std::move(got));
        }
        ADD_FAILURE() << "no event for " << wanted.second << " within the deadline";
    }

    int sentinels = 0;
};

}  // namespace dovrel::watcher::testing
