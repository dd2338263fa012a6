/*
 * Splits inotify read buffers into events and pairs the halves of a rename. parse_events walks
 * header-then-name records, and RenamePairing holds at most one IN_MOVED_FROM until take meets its
 * matching IN_MOVED_TO, another event releases it, or expire finds it due.
 */
#include <cstring>
#include <utility>

#include "watcher/inotify_events.hpp"

namespace dovrel::watcher::detail {

std::vector<RawEvent> parse_events(const char* data, std::size_t size) {
    std::vector<RawEvent> events;
    std::size_t at = 0;
    while (size - at >= sizeof(inotify_event)) {
        inotify_event header;
        // Copied out because the header may sit unaligned in the char buffer.
        std::memcpy(&header, data + at, sizeof header);
        const std::size_t name_at = at + sizeof header;
        // A name that would run past the end of the read stops the parse; the events before it are
        // kept.
        if (header.len > size - name_at)
            break;
        const char* name = data + name_at;
        events.push_back(RawEvent{header.wd, header.mask, header.cookie,
                                  std::string(name, ::strnlen(name, header.len))});
        at = name_at + header.len;
    }
    return events;
}

std::vector<Paired> RenamePairing::take(const RawEvent& event, Clock::time_point now) {
    std::vector<Paired> paired;
    if (held_) {
        if ((event.mask & IN_MOVED_TO) != 0 && event.cookie == held_->cookie) {
            paired.emplace_back(Renamed{std::move(*held_), event});
            held_.reset();
            return paired;
        }
        // Any other event after a held half releases that half first, and the event is then
        // handled below, so one call gives two items.
        paired.emplace_back(MovedOut{std::move(*held_)});
        held_.reset();
    }
    if ((event.mask & IN_MOVED_FROM) != 0) {
        held_ = event;
        held_due_ = now + kHalfWait;
        return paired;
    }
    paired.emplace_back(event);
    return paired;
}

std::optional<MovedOut> RenamePairing::expire(std::optional<Clock::time_point> now) {
    // With no `now`, the held half expires at once.
    if (!held_ || (now && *now < held_due_))
        return std::nullopt;
    MovedOut out{std::move(*held_)};
    held_.reset();
    return out;
}

std::optional<RenamePairing::Clock::time_point> RenamePairing::due() const {
    if (!held_)
        return std::nullopt;
    return held_due_;
}

}  // namespace dovrel::watcher::detail
