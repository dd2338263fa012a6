/*
 * Tests ByteFifo, a queue of byte records of any length kept in blocks of kBlockBytes. push(n)
 * hands back n bytes of room that the caller fills, front() shows the oldest record and pop()
 * removes it. The first test plays tables of Push and Pop steps against a deque of expected
 * strings, the second follows bytes_held as blocks fill and empty, and the third checks that the
 * oldest record's bytes stay in place while more records arrive.
 */
#include "util/byte_fifo.hpp"

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace {

using dovrel::util::ByteFifo;

constexpr std::size_t kBlock = ByteFifo::kBlockBytes;

void push_text(ByteFifo& fifo, std::string_view text) {
    // The room must be exactly the requested size, because the text is copied straight into it.
    const auto room = fifo.push(text.size());
    ASSERT_EQ(room.size(), text.size());
    text.copy(room.data(), text.size());
}

std::string front_text(const ByteFifo& fifo) {
    const auto record = fifo.front();
    return {record.data(), record.size()};
}

// The record of number `i`, `size` bytes long, unlike its neighbours.
std::string record(std::size_t i, std::size_t size) {
    // Byte `at` of record `i` is (i*31+at)%251; for example, record 1 starts with byte 31. Records
    // of the same size therefore differ.
    std::string text(size, '\0');
    for (std::size_t at = 0; at < size; ++at)
        text[at] = static_cast<char>((i * 31 + at) % 251);
    return text;
}

// A Push adds `count` records of `size` bytes each; a Pop takes `count` records from the front.
struct Push {
    std::size_t size;
    std::size_t count = 1;
};
struct Pop {
    std::size_t count = 1;
};
using Step = std::variant<Push, Pop>;

TEST(ByteFifo, GivesTheRecordsBackWholeAndInOrderAcrossBlocks) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Each record costs 4 bytes more than its text, so a record of kBlock-4 bytes fills a block
    // exactly. A record of kBlock-104 bytes after one of 100 bytes is just too long for what is
    // left.
    const Case cases[] = {
        {"an empty record", {Push{0}, Push{3}, Pop{2}}},
        {"one that fills a block to the byte", {Push{kBlock - 4}, Push{1}, Pop{2}}},
        {"one a byte too long for what is left", {Push{100}, Push{kBlock - 100 - 4}, Pop{2}}},
        {"one longer than a block, between short ones",
         {Push{10}, Push{3 * kBlock + 7}, Push{10}, Pop{3}}},
        {"many short ones, taken while more come",
         {Push{57, 1000}, Pop{400}, Push{90, 1000}, Pop{1600}}},
        {"emptied and filled again", {Push{20, 300}, Pop{300}, Push{20, 300}, Pop{300}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteFifo fifo;
        std::deque<std::string> expected;
        // Numbers every record across all the steps, so no two expected records are the same.
        std::size_t made = 0;
        for (const auto& step : c.steps) {
            if (const auto* push = std::get_if<Push>(&step)) {
                for (std::size_t i = 0; i < push->count; ++i) {
                    expected.push_back(record(made++, push->size));
                    push_text(fifo, expected.back());
                }
            } else {
                for (std::size_t i = 0; i < std::get<Pop>(step).count; ++i) {
                    ASSERT_FALSE(fifo.empty());
                    ASSERT_EQ(front_text(fifo), expected.front());
                    fifo.pop();
                    expected.pop_front();
                }
            }
            // The count is checked after every step, not only at the end.
            ASSERT_EQ(fifo.size(), expected.size());
        }
        EXPECT_TRUE(fifo.empty());
        // Once every record is popped, every block must be given back.
        EXPECT_EQ(fifo.bytes_held(), 0u);
    }
}

TEST(ByteFifo, EachBlockGoesWithItsLastRecordAndAnEmptiedFifoHoldsNothing) {
    ByteFifo fifo;
    EXPECT_EQ(fifo.bytes_held(), 0u);
    // Records of a quarter block each (with their length): four to a block, three blocks.
    const std::size_t quarter = kBlock / 4 - 4;
    for (std::size_t i = 0; i < 12; ++i)
        push_text(fifo, record(i, quarter));
    EXPECT_EQ(fifo.bytes_held(), 3 * kBlock);
    // Three pops leave the fourth record, the first block's last, in place.
    for (std::size_t i = 0; i < 3; ++i)
        fifo.pop();
    EXPECT_EQ(fifo.bytes_held(), 3 * kBlock) << "the first block still holds a record";
    fifo.pop();
    EXPECT_EQ(fifo.bytes_held(), 2 * kBlock);
    // A record too long for a block gets one of its own size.
    push_text(fifo, record(12, 2 * kBlock));
    // The long record takes a block of 2*kBlock+4 bytes; with the 2 blocks left that makes
    // 4*kBlock+4.
    EXPECT_EQ(fifo.bytes_held(), 4 * kBlock + 4);
    while (!fifo.empty())
        fifo.pop();
    EXPECT_EQ(fifo.bytes_held(), 0u);
}

TEST(ByteFifo, TheOldestRecordStaysWhereItIsWhileMoreArePushed) {
    // What RecentPaths relies on: a view of a record's bytes holds until it is popped.
    ByteFifo fifo;
    push_text(fifo, "/w/first");
    const auto first = fifo.front();
    // The 2000 records of 40 bytes, 44 each with their length, add 88,000 bytes behind the first.
    for (std::size_t i = 0; i < 2000; ++i)
        push_text(fifo, record(i, 40));
    EXPECT_EQ(fifo.front().data(), first.data());
    EXPECT_EQ(std::string_view(first.data(), first.size()), "/w/first");
}

}  // namespace
