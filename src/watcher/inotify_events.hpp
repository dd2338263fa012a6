#pragma once
// The system's raw change notifications as the notifier reads them: the masks it asks for, one
// event, a buffer read into events, and the pairing of the two halves of a rename. Not for use
// outside the watcher module.
//
// Threading contract: none of its own; the notifier calls it under its one lock.

#include <sys/inotify.h>

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dovrel::watcher::detail {

// A watched folder's; the SELF events tell when a root's own folder goes. The opens and the
// closes of descriptors not open for writing tell whether a new file has a writer.
inline constexpr std::uint32_t kFolderMask =
    IN_CREATE | IN_OPEN | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_DELETE |
    IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK | IN_ONLYDIR;
// On the nearest folder above a root that has gone: whatever may bring it back. Added to a
// watch the folder may have already (IN_MASK_ADD); every bit is in kFolderMask too, so a
// folder watch set over it later keeps them.
inline constexpr std::uint32_t kAncestorMask =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A file watched by itself.
inline constexpr std::uint32_t kFileMask =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
inline constexpr std::size_t kBufferSize = 64 * 1024;
// A read that leaves room for another event of the longest name emptied the queue.
inline constexpr std::size_t kLongestEvent = sizeof(inotify_event) + NAME_MAX + 1;

struct RawEvent {
    int wd = -1;
    std::uint32_t mask = 0;
    std::uint32_t cookie = 0;
    std::string name;
    friend bool operator==(const RawEvent&, const RawEvent&) = default;
};

// Splits a buffer that read() filled into events; the kernel writes only whole events.
[[nodiscard]] std::vector<RawEvent> parse_events(const char* data, std::size_t size);

// The two halves of a rename, paired.
struct Renamed {
    RawEvent from;
    RawEvent to;
};
// A first half whose second never came: a move out of the watched folders.
struct MovedOut {
    RawEvent from;
};
// What the events come to, in order: a rename, a move out, or an event of its own.
using Paired = std::variant<Renamed, MovedOut, RawEvent>;

// Holds the first half of a rename (IN_MOVED_FROM) until its second (IN_MOVED_TO with the same
// cookie). Both are queued by one system call, so the second follows the first at once; a
// first half that any other event follows, or that is still alone after kHalfWait, was a
// move out.
class RenamePairing {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kHalfWait = std::chrono::milliseconds(20);

    // What `event`, read at `now`, comes to, with the half held before it: nothing (it is a
    // first half, held), or one or two items.
    [[nodiscard]] std::vector<Paired> take(const RawEvent& event, Clock::time_point now);
    // The half held, as a move out, once it has waited long enough at `now` (or at once when
    // `now` is none).
    [[nodiscard]] std::optional<MovedOut> expire(std::optional<Clock::time_point> now);
    // When the half held is due to expire.
    [[nodiscard]] std::optional<Clock::time_point> due() const;

  private:
    std::optional<RawEvent> held_;
    Clock::time_point held_due_{};
};

}  // namespace dovrel::watcher::detail
