/*
 * Checks two logging pieces by reading back what they write. log_line turns an event and a time
 * into one line: the UTC time with milliseconds, the level word, the target, a colon and the
 * message, ending in a newline. In the message, control characters are escaped, while bytes that
 * are not UTF-8 pass through unchanged. descriptor_log writes such lines to a file descriptor; it
 * keeps warnings and errors and drops lower levels without building their text. The tests read the
 * output back through Pipe, and check that concurrent writers each get whole lines and that a pipe
 * with no reader leaves no SIGPIPE pending.
 */
#include "util/log_lines.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "util/unique_fd.hpp"

namespace {

using dovrel::util::descriptor_log;
using dovrel::util::log_line;
using dovrel::util::LogEvent;
using dovrel::util::LogLevel;
using dovrel::util::UniqueFd;
using namespace std::chrono_literals;

// Holds both ends of a pipe as UniqueFd, so each end is closed when reset or when the Pipe goes
// out of scope.
struct Pipe {
    Pipe() {
        int ends[2] = {-1, -1};
        // O_CLOEXEC keeps both ends from passing to any program this process execs.
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        read_end.reset(ends[0]);
        write_end.reset(ends[1]);
    }
    // Everything written until the write end is closed.
    std::string read_all() {
        std::string all;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
            // read returns 0 only once every write end is closed, and -1 on error; either ends the
            // loop. While a write end stays open the call blocks, so callers reset write_end
            // first.
            if (got <= 0)
                return all;
            all.append(buffer, static_cast<std::size_t>(got));
        }
    }
    UniqueFd read_end, write_end;
};

TEST(LogLine, GivesTimeLevelTargetAndMessageOnOneLine) {
    // 2024-05-06T10:20:30.042Z
    const auto at = std::chrono::system_clock::time_point(1714990830s + 42ms);
    // Every case shares the same moment and target, so only the level word and the escaping of the
    // message differ between lines.
    struct Case {
        LogLevel level;
        std::string message;
        std::string line;
    };
    // The second case shows the escaping: newline, carriage return and tab become backslash
    // letters, and other controls become \x with two upper-case hex digits, e.g. 0x7f gives \x7F.
    // An empty message still keeps the space after the colon.
    const Case cases[] = {
        {LogLevel::Warn, "Cannot watch \"/a\": No path was found.",
         "2024-05-06T10:20:30.042Z WARN dovrel_lib::watcher: Cannot watch \"/a\": No path was "
         "found.\n"},
        {LogLevel::Error, "two\nlines\r\tand a \x01 bell \x7f",
         "2024-05-06T10:20:30.042Z ERROR dovrel_lib::watcher: two\\nlines\\r\\tand a \\x01 bell "
         "\\x7F\n"},
        {LogLevel::Info, "", "2024-05-06T10:20:30.042Z INFO dovrel_lib::watcher: \n"},
        {LogLevel::Warn, "caf\xc3\xa9 \xff",
         "2024-05-06T10:20:30.042Z WARN dovrel_lib::watcher: caf\xc3\xa9 \xff\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(log_line(LogEvent{c.level, "dovrel_lib::watcher", c.message}, at), c.line);
    // The clock's epoch gives the all-zero date, with the milliseconds padded to three digits.
    EXPECT_EQ(log_line(LogEvent{LogLevel::Warn, "t", "m"}, std::chrono::system_clock::time_point{}),
              "1970-01-01T00:00:00.000Z WARN t: m\n");
}

// The builder lambda records whether the log asked for the message text, so the test can tell a
// dropped event from one that was built and thrown away.
TEST(DescriptorLog, WritesWarningsAndErrorsAndDropsTheRestUnbuilt) {
    Pipe pipe;
    {
        const auto log = descriptor_log(pipe.write_end.get());
        for (const LogLevel level :
             {LogLevel::Error, LogLevel::Warn, LogLevel::Info, LogLevel::Debug, LogLevel::Trace}) {
            bool built = false;
            log.emit(level, "dovrel_lib", [&] {
                built = true;
                return std::string("event");
            });
            // The level's number is printed on failure to show which level broke the rule.
            EXPECT_EQ(built, level == LogLevel::Error || level == LogLevel::Warn)
                << static_cast<int>(level);
        }
        // A plain-string warn follows the lambda form, so the expected output ends with its line.
        log.warn("dovrel_lib", "last");
    }
    // The log's scope has ended, so once this end closes nothing holds the pipe open and read_all
    // reaches end of file.
    pipe.write_end.reset();
    const std::string all = pipe.read_all();
    // regex_match must cover the whole output, so an extra line, a missing line or a changed order
    // fails.
    const std::string time = "\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z";
    EXPECT_TRUE(std::regex_match(
        all, std::regex(time + " ERROR dovrel_lib: event\n" + time + " WARN dovrel_lib: event\n" +
                        time + " WARN dovrel_lib: last\n")))
        << all;
}

// Eight threads each write 50 lines of over 10,000 bytes, so the kernel may split one line across
// several writes. Every line must still come out unbroken.
TEST(DescriptorLog, KeepsTheLinesOfEventsRaisedAtOnceWhole) {
    Pipe pipe;
    std::string all;
    // The reader drains the pipe while the writers run; a pipe holds a bounded amount, so without
    // it the writers would block once it filled.
    std::jthread reader([&] { all = pipe.read_all(); });
    constexpr int kThreads = 8;
    constexpr int kEvents = 50;
    {
        // The writers vector is declared after log, so its jthreads are joined before log is
        // destroyed.
        const auto log = descriptor_log(pipe.write_end.get());
        std::vector<std::jthread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&log, t] {
                // Longer than a pipe takes in one write.
                const std::string body(10'000, static_cast<char>('a' + t));
                for (int i = 0; i < kEvents; ++i)
                    log.warn("dovrel_lib",
                             std::to_string(t) + "." + std::to_string(i) + " " + body);
            });
        }
    }
    // All writers have joined and the log is gone; closing this end lets the reader see end of
    // file, and join makes all safe to read.
    pipe.write_end.reset();
    reader.join();

    // Splits the output on newlines. Each piece must carry the WARN prefix and a body made only of
    // its thread's letter, so bytes from two events mixed in one line fail.
    std::set<std::string> seen;
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = all.find('\n', start);
        // A final piece with no newline means a line was cut off.
        ASSERT_NE(end, std::string::npos);
        const std::string line = all.substr(start, end - start);
        start = end + 1;
        const std::size_t message = line.find(" WARN dovrel_lib: ");
        ASSERT_NE(message, std::string::npos) << line.substr(0, 80);
        // 18 is the length of " WARN dovrel_lib: ", leaving "t.i" then a space and the body.
        const std::string rest = line.substr(message + 18);
        const std::size_t space = rest.find(' ');
        ASSERT_NE(space, std::string::npos);
        // The thread number is the text before the first dot: for "3.17 dddd..." t is 3, so the
        // body must be 10,000 'd' characters.
        const int t = std::stoi(rest.substr(0, rest.find('.')));
        EXPECT_EQ(rest.substr(space + 1), std::string(10'000, static_cast<char>('a' + t)));
        // Labels are "t.i", and the set collapses duplicates; a final size of 400 means every
        // event's label appeared.
        seen.insert(rest.substr(0, space));
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEvents));
}

// With the read end closed first, every write to the pipe fails with EPIPE.
TEST(DescriptorLog, AReaderThatHasGoneCostsTheLineAndNothingMore) {
    Pipe pipe;
    pipe.read_end.reset();
    // Without care the write would raise SIGPIPE, whose default ends the process.
    const auto log = descriptor_log(pipe.write_end.get());
    log.error("dovrel_lib", "nobody reads this");
    log.warn("dovrel_lib", "nor this");
    // sigpending lists signals raised while blocked; a SIGPIPE left there would still be delivered
    // once unblocked.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

}  // namespace
