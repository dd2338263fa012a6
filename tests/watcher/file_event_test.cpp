#include "watcher/file_event.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace dovrel::watcher {
namespace {

using Clock = std::chrono::steady_clock;

TEST(PackedEvents, EachEventComesOutAsItWentIn) {
    const auto now = Clock::now();
    using namespace std::string_literals;
    const std::vector<FileEvent> events = {
        {FileEventKind::Created, "/w/a.txt", now},
        {FileEventKind::Modified, "/w/a.txt", now + std::chrono::nanoseconds(1)},
        {FileEventKind::Removed, "/w/gone", Clock::time_point{}},
        {FileEventKind::Created, "", now},
        // Paths are bytes: not UTF-8, and with a NUL inside, they come back as they were.
        {FileEventKind::Modified, "/w/\xff\xfe name\0after"s, now - std::chrono::hours(1000)},
        // Longer than a block of the queue.
        {FileEventKind::Created, "/w/" + std::string(3 * util::ByteFifo::kBlockBytes, 'x'), now},
        {FileEventKind::Removed, "/w/last", Clock::time_point::max()},
    };
    PackedEvents packed;
    for (int round = 0; round < 2; ++round) {
        for (const auto& event : events)
            packed.push_back(event);
        ASSERT_EQ(packed.size(), events.size());
        for (const auto& event : events) {
            ASSERT_FALSE(packed.empty());
            EXPECT_EQ(packed.take_front(), event);
        }
        EXPECT_TRUE(packed.empty());
    }
}

}  // namespace
}  // namespace dovrel::watcher
