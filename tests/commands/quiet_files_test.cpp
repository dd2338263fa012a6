// Which files a manual run takes at once and which it waits for, by their change times; the
// waits on real files written by a real writer.

#include "commands/quiet_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "support/appending_writer.hpp"
#include "support/temp_folder.hpp"

namespace dovrel::commands {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::AppendingWriter;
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

class QuietFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        write_file(temp / "a.txt", "a");
        write_file(temp / "c.txt", "c");
    }

    // The files in the order they are handed on, until there are none.
    static std::vector<std::string> taken(QuietFiles& files, std::stop_token stop = {}) {
        std::vector<std::string> names;
        while (const auto file = files.next(stop))
            names.push_back(file->filename().native());
        return names;
    }

    dovrel::testing::TempFolder temp;
    // The quiet time of the program; the files written in SetUp are at rest after it. The
    // writers pause far less between their steps.
    static constexpr QuietWait kShort{watcher::kQuietTime, milliseconds(1'500)};
};

TEST_F(QuietFilesTest, AFileBeingWrittenComesAfterTheOthersOnceItIsQuiet) {
    std::this_thread::sleep_for(kShort.quiet);  // a.txt and c.txt are at rest
    AppendingWriter writer(temp / "b.bin", 5, milliseconds(100));
    while (writer.steps_done() == 0)
        std::this_thread::yield();
    QuietFiles files({temp / "a.txt", temp / "b.bin", temp / "c.txt"},
                     QuietWait{kShort.quiet, milliseconds(30'000)});
    EXPECT_EQ(taken(files), (std::vector<std::string>{"a.txt", "c.txt", "b.bin"}));
    EXPECT_TRUE(writer.finished()) << "handed on while still being written";
    EXPECT_EQ(files.passed_over(), 0u);
}

TEST_F(QuietFilesTest, AFileStillChangingWhenTheWaitEndsIsPassedOver) {
    std::this_thread::sleep_for(kShort.quiet);
    AppendingWriter writer(temp / "b.bin", 0, milliseconds(50));  // until stopped
    while (writer.steps_done() == 0)
        std::this_thread::yield();
    QuietFiles files({temp / "a.txt", temp / "b.bin", temp / "c.txt", temp / "gone.txt"}, kShort);
    // A file gone meanwhile is handed on all the same: the engine passes it over.
    EXPECT_EQ(taken(files), (std::vector<std::string>{"a.txt", "c.txt", "gone.txt"}));
    EXPECT_FALSE(writer.finished());
    EXPECT_EQ(files.passed_over(), 1u);
    EXPECT_TRUE(writer.finish());
}

TEST_F(QuietFilesTest, AStopEndsTheWait) {
    std::this_thread::sleep_for(kShort.quiet);
    AppendingWriter writer(temp / "b.bin", 0, milliseconds(50));
    while (writer.steps_done() == 0)
        std::this_thread::yield();
    // A wait of a minute, stopped a moment in.
    QuietFiles files({temp / "a.txt", temp / "b.bin"},
                     QuietWait{kShort.quiet, std::chrono::minutes(1)});
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(milliseconds(200));
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(taken(files, stop.get_token()), std::vector<std::string>{"a.txt"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(files.passed_over(), 1u);
    EXPECT_TRUE(writer.finish());
}

}  // namespace
}  // namespace dovrel::commands
