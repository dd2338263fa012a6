// Which files a manual run takes at once and which it waits for, by their change times; the
// waits on real files written by the test, judged against a clock the test holds, so that
// the test alone decides for how long a file is still being written.

#include "commands/quiet_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.hpp"

namespace dovrel::commands {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::write_file;
using std::chrono::milliseconds;
using WallClock = std::chrono::system_clock;

TEST(QuietIn, AFileIsQuietOnceNeitherTimeLiesWithinTheQuietTimeOfNow) {
    const auto now = WallClock::now();
    const auto ago = [&](int ms) { return now - milliseconds(ms); };
    struct Case {
        const char* name;
        WallClock::time_point modified, status_changed;
        milliseconds left;
    };
    for (const Case& c : {
             Case{"changed long ago", ago(60'000), ago(60'000), milliseconds(0)},
             Case{"changed exactly the quiet time ago", ago(1'000), ago(1'000), milliseconds(0)},
             Case{"written just now", ago(0), ago(0), milliseconds(1'000)},
             Case{"written 300 ms ago", ago(300), ago(300), milliseconds(700)},
             Case{"an old file renamed or chmod-ed 200 ms ago", ago(90'000), ago(200),
                  milliseconds(800)},
             Case{"modified time set a little ahead", now + milliseconds(500), ago(5'000),
                  milliseconds(1'500)},
             Case{"modified time set far ahead, status long ago", now + milliseconds(86'400'000),
                  ago(5'000), milliseconds(0)},
             Case{"modified time set far ahead just now", now + milliseconds(86'400'000), ago(100),
                  milliseconds(900)},
         }) {
        EXPECT_EQ(quiet_in(ChangeTimes{c.modified, c.status_changed}, now, milliseconds(1'000)),
                  c.left)
            << c.name;
    }
}

// A clock that the test holds at one moment until it lets go: a file changed at that moment
// is still changing for as long as the test holds it, whatever the pace of any thread.
class HeldClock {
  public:
    explicit HeldClock(WallClock::time_point at) : at_(at) {}

    WallNow now() {
        return [this] {
            ++reads_;
            if (held_)
                return at_;
            ++reads_let_go_;
            return WallClock::now();
        };
    }
    void let_go() { held_ = false; }
    std::size_t reads() const { return reads_; }
    // The reads that answered the system clock's time, after let_go().
    std::size_t reads_let_go() const { return reads_let_go_; }

  private:
    const WallClock::time_point at_;
    std::atomic<bool> held_ = true;
    std::atomic<std::size_t> reads_ = 0;
    std::atomic<std::size_t> reads_let_go_ = 0;
};

class QuietFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        write_file(temp / "a.txt", "a");
        write_file(temp / "c.txt", "c");
        // At rest, with a margin for the file system's coarser clock, before anything else
        // is written: quiet at any moment from then on.
        for (const auto* name : {"a.txt", "c.txt"}) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (;;) {
                const auto times = read_change_times(temp / name);
                ASSERT_TRUE(times);
                if (quiet_in(*times, WallClock::now() - milliseconds(100), kQuiet) ==
                    WallClock::duration::zero())
                    break;
                ASSERT_LT(std::chrono::steady_clock::now(), until);
                std::this_thread::sleep_for(milliseconds(20));
            }
        }
    }

    // Appends to `file` in a few steps, opening and closing it for each as a writer does,
    // and gives the moment of its last change: held there, the file is still being written.
    static WallClock::time_point being_written(const fs::path& file) {
        for (int step = 0; step < 3; ++step) {
            std::ofstream out(file, std::ios::binary | std::ios::app);
            out << std::string(64 * 1024, 'b');
        }
        const auto times = read_change_times(file);
        EXPECT_TRUE(times);
        return times ? std::max(times->modified, times->status_changed) : WallClock::now();
    }

    // The files in the order they are handed on, until there are none.
    static std::vector<std::string> taken(QuietFiles& files, std::stop_token stop = {}) {
        std::vector<std::string> names;
        while (const auto file = files.next(stop))
            names.push_back(file->path.filename().native());
        return names;
    }

    // Waits until `clock` has been read again after `reads` reads (the file set aside looked
    // at once more, in the wait); false after a minute without.
    static bool read_again(const HeldClock& clock, std::size_t reads) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (clock.reads() == reads) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(milliseconds(1));
        }
        return true;
    }

    dovrel::testing::TempFolder temp;
    static constexpr milliseconds kQuiet = watcher::kQuietTime;
};

TEST_F(QuietFilesTest, AFileBeingWrittenComesAfterTheOthersOnceItIsQuiet) {
    HeldClock clock(being_written(temp / "b.bin"));
    // A wait far longer than the test: only the file's being quiet ends it.
    QuietFiles files({temp / "a.txt", temp / "b.bin", temp / "c.txt"},
                     QuietWait{kQuiet, std::chrono::minutes(10)}, clock.now());
    std::vector<std::string> names;
    for (int file = 0; file < 2; ++file)
        if (const auto next = files.next())
            names.push_back(next->path.filename().native());
    // The writer stops (the test lets the clock go) once b.bin has been looked at in the wait.
    const auto reads = clock.reads();
    std::jthread stopping_writes([&] {
        EXPECT_TRUE(read_again(clock, reads));
        clock.let_go();
    });
    for (auto& name : taken(files))
        names.push_back(std::move(name));
    stopping_writes.join();
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "c.txt", "b.bin"}));
    EXPECT_GT(clock.reads_let_go(), 0u) << "handed on while still being written";
    EXPECT_EQ(files.passed_over(), 0u);
}

TEST_F(QuietFilesTest, AFileStillChangingWhenTheWaitEndsIsPassedOver) {
    HeldClock clock(being_written(temp / "b.bin"));  // held for good: written until the end
    QuietFiles files({temp / "a.txt", temp / "b.bin", temp / "c.txt", temp / "gone.txt"},
                     QuietWait{kQuiet, milliseconds(200)}, clock.now());
    // A file gone meanwhile is handed on all the same: the engine passes it over.
    EXPECT_EQ(taken(files), (std::vector<std::string>{"a.txt", "c.txt", "gone.txt"}));
    EXPECT_EQ(files.passed_over(), 1u);
}

TEST_F(QuietFilesTest, AFileNotWaitedForIsPassedOverAtOnce) {
    HeldClock clock(being_written(temp / "b.bin"));  // held for good
    // No file is waited for; a wait would last far longer than the test.
    QuietFiles files(
        {temp / "a.txt", temp / "b.bin", temp / "c.txt"},
        QuietWait{kQuiet, std::chrono::hours(1), [](const fs::path&) { return false; }},
        clock.now());
    EXPECT_EQ(taken(files), (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(files.not_waited_for(), 1u);
    EXPECT_EQ(files.passed_over(), 0u);
}

TEST_F(QuietFilesTest, AStopEndsTheWait) {
    HeldClock clock(being_written(temp / "b.bin"));  // held for good
    // A wait of an hour, stopped once b.bin has been looked at in it.
    QuietFiles files({temp / "a.txt", temp / "b.bin"}, QuietWait{kQuiet, std::chrono::hours(1)},
                     clock.now());
    std::vector<std::string> names;
    if (const auto next = files.next())
        names.push_back(next->path.filename().native());
    std::stop_source stop;
    const auto reads = clock.reads();
    std::jthread stopper([&] {
        EXPECT_TRUE(read_again(clock, reads));
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(taken(files, stop.get_token()), std::vector<std::string>{});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(30));
    EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(files.passed_over(), 1u);
}

// At its turn a file's download companions are the listing's; set aside, it is looked at again
// on the file system, which shows the companion gone. Each file comes with the status its
// look read.
TEST_F(QuietFilesTest, ACompanionInTheListingSetsAFileAsideUntilTheFolderShowsItGone) {
    write_file(temp / "c.txt.part", "");  // on the file system, not in the listing
    QuietFiles files({temp / "a.txt", temp / "c.txt"},
                     QuietWait{milliseconds(50), std::chrono::minutes(10)},
                     &std::chrono::system_clock::now, ListedDownloads{(temp / "a.txt").native()});
    std::vector<std::string> names;
    while (const auto file = files.next()) {
        names.push_back(file->path.filename().native());
        ASSERT_TRUE(file->status);
        EXPECT_EQ(file->status->size, 1u);
        EXPECT_TRUE(file->status->is_regular);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"c.txt", "a.txt"}));
    EXPECT_EQ(files.passed_over(), 0u);
}

}  // namespace
}  // namespace dovrel::commands
