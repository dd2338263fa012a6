// Reading the system's notifications: a buffer into events, and the halves of a rename paired.

#include "watcher/inotify_events.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace dovrel::watcher::detail {
namespace {

using Clock = RenamePairing::Clock;

// A buffer as the kernel writes it: each header, then its name padded with NULs to `len`.
std::string buffer_of(const std::vector<std::pair<RawEvent, std::uint32_t>>& events) {
    // Each header is copied byte for byte, then the name is resized to len. For example, "a.txt"
    // with len 16 gets 11 NULs, and a len of 0 writes no name bytes at all.
    std::string buffer;
    for (const auto& [event, len] : events) {
        inotify_event header{};
        header.wd = event.wd;
        header.mask = event.mask;
        header.cookie = event.cookie;
        header.len = len;
        buffer.append(reinterpret_cast<const char*>(&header), sizeof header);
        std::string name = event.name;
        name.resize(len, '\0');
        buffer += name;
    }
    return buffer;
}

// The lengths 16, 0 and 16 give three headers plus 32 name bytes. Parsing strips the padding back
// to the original names, as the equality with the RawEvents shows.
TEST(InotifyEvents, ABufferIsReadIntoWholeEventsOnly) {
    const RawEvent created{1, IN_CREATE, 0, "a.txt"};
    const RawEvent self{2, IN_DELETE_SELF, 0, ""};
    const RawEvent moved{1, IN_MOVED_TO, 7, "b"};
    const auto buffer = buffer_of({{created, 16}, {self, 0}, {moved, 16}});
    EXPECT_EQ(parse_events(buffer.data(), buffer.size()),
              (std::vector<RawEvent>{created, self, moved}));
    // A buffer cut inside the last event's name or header gives the events before it.
    EXPECT_EQ(parse_events(buffer.data(), buffer.size() - 1),
              (std::vector<RawEvent>{created, self}));
    // A buffer shorter than one header yields no events.
    EXPECT_EQ(parse_events(buffer.data(), sizeof(inotify_event) - 1), std::vector<RawEvent>{});
}

// Turns a pairing result, which is a Renamed, a MovedOut or a plain RawEvent, into a word plus
// names, so that the cases can be compared as strings.
std::string shown(const Paired& paired) {
    if (const auto* renamed = std::get_if<Renamed>(&paired))
        return "renamed " + renamed->from.name + " " + renamed->to.name;
    if (const auto* out = std::get_if<MovedOut>(&paired))
        return "out " + out->from.name;
    return "event " + std::get<RawEvent>(paired).name;
}

// take consumes one event and returns zero or more results. An IN_MOVED_FROM is held until an
// IN_MOVED_TO with the same cookie arrives. Any other event releases the held half as a move out
// first. Otherwise, expire gives the half out once kHalfWait has passed.
TEST(InotifyEvents, TheHalvesOfARenameArePairedByTheirCookie) {
    const Clock::time_point zero{};
    struct Case {
        const char* name;
        std::vector<RawEvent> events;
        std::vector<std::string> paired;
        std::vector<std::string> expired;  // asked after the wait
    };
    for (const Case& c : std::vector<Case>{
             {"a rename",
              {{1, IN_MOVED_FROM, 5, "a"}, {2, IN_MOVED_TO, 5, "b"}},
              {"renamed a b"},
              {}},
             {"a first half followed by another event: a move out, then that event",
              {{1, IN_MOVED_FROM, 5, "a"}, {1, IN_CREATE, 0, "c"}},
              {"out a", "event c"},
              {}},
             {"a second half of another rename: a move out, then a move in",
              {{1, IN_MOVED_FROM, 5, "a"}, {1, IN_MOVED_TO, 6, "b"}},
              {"out a", "event b"},
              {}},
             {"two first halves: the first moved out, the second held",
              {{1, IN_MOVED_FROM, 5, "a"}, {1, IN_MOVED_FROM, 6, "b"}},
              {"out a"},
              {"out b"}},
             {"a first half alone: a move out once it has waited",
              {{1, IN_MOVED_FROM, 5, "a"}},
              {},
              {"out a"}},
         }) {
        // Each case gets a fresh pairing, so no held half carries over into the next case.
        RenamePairing pairing;
        std::vector<std::string> paired;
        for (const auto& event : c.events) {
            for (const auto& item : pairing.take(event, zero))
                paired.push_back(shown(item));
        }
        EXPECT_EQ(paired, c.paired) << c.name;
        // At half the wait, expire returns nothing, even when a half is held.
        EXPECT_EQ(pairing.expire(zero + RenamePairing::kHalfWait / 2), std::nullopt) << c.name;
        std::vector<std::string> expired;
        // due is set only while a half is held, and it equals the time of the held event plus
        // kHalfWait. After expire has run at that time, due is empty again.
        if (pairing.due()) {
            EXPECT_EQ(*pairing.due(), zero + RenamePairing::kHalfWait) << c.name;
            if (const auto out = pairing.expire(zero + RenamePairing::kHalfWait))
                expired.push_back(shown(*out));
        }
        EXPECT_EQ(expired, c.expired) << c.name;
        EXPECT_EQ(pairing.due(), std::nullopt) << c.name;
    }
}

}  // namespace
}  // namespace dovrel::watcher::detail
