/*
 * Tests wall_time, which turns a POSIX timespec into a system_clock time point. One test uses a
 * table of timespecs that includes times before the epoch. The other stamps a real file's
 * modification time and compares the result with std::filesystem's view of the same file.
 */
#include "util/file_time-posix.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using dovrel::util::wall_time;
using std::chrono::system_clock;

TEST(FileTime, TimespecsOnTheWallClock) {
    struct Case {
        timespec at;
        system_clock::duration since_epoch;
    };
    // tv_nsec is always added to tv_sec, even below the epoch: {-1, 999'999'999} is -1s plus
    // 999'999'999ns, which is -1ns.
    const Case cases[] = {
        {{0, 0}, 0ns},
        {{1, 500'000'000}, 1500ms},
        {{1'700'000'000, 123'456'789}, 1'700'000'000s + 123'456'789ns},
        {{-1, 999'999'999}, -1ns},  // just before the epoch
        {{-2, 0}, -2s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wall_time(c.at), system_clock::time_point(c.since_epoch))
            << c.at.tv_sec << "s " << c.at.tv_nsec << "ns";
}

// The time a file system stamps on a real file reads as the same moment as the standard
// library's own view of it.
TEST(FileTime, AStampedFileTimeMatchesTheFileClock) {
    const auto path = std::filesystem::path(::testing::TempDir()) / "file_time_test.txt";
    std::ofstream(path) << "x";
    // UTIME_OMIT leaves the access time as it is; only the modification time is set.
    const timespec stamped[2] = {{0, UTIME_OMIT}, {1'650'000'000, 987'654'321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), stamped, 0), 0);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // last_write_time answers in file_clock, so it is converted to system_clock before comparing.
    EXPECT_EQ(wall_time(status.st_mtim),
              std::chrono::file_clock::to_sys(std::filesystem::last_write_time(path)));
    EXPECT_EQ(wall_time(status.st_mtim).time_since_epoch(), 1'650'000'000s + 987'654'321ns);
    std::filesystem::remove(path);
}

}  // namespace
