/*
 * Packs each FileEvent into one ByteFifo record and unpacks it in the same order: the steady-clock
 * ticks, one kind byte, then the path's bytes to the record's end, so a path's length is the
 * record's size less kPathAt.
 */
#include "watcher/file_event.hpp"

#include <cstring>

namespace dovrel::watcher {

namespace {

using Ticks = std::chrono::steady_clock::rep;
// A record: the time's ticks, the kind, then the path's bytes to its end.
constexpr std::size_t kKindAt = sizeof(Ticks);
constexpr std::size_t kPathAt = kKindAt + 1;

}  // namespace

void PackedEvents::push_back(const FileEvent& event) {
    const auto record = records_.push(kPathAt + event.path.size());
    const Ticks ticks = event.noticed.time_since_epoch().count();
    std::memcpy(record.data(), &ticks, sizeof ticks);
    record[kKindAt] = static_cast<char>(event.kind);
    std::memcpy(record.data() + kPathAt, event.path.data(), event.path.size());
}

FileEvent PackedEvents::take_front() {
    const auto record = records_.front();
    Ticks ticks = 0;
    std::memcpy(&ticks, record.data(), sizeof ticks);
    // memcpy reads the ticks whatever the record's alignment, and the event is built before pop()
    // gives the record's bytes back.
    FileEvent event{
        static_cast<FileEventKind>(record[kKindAt]),
        std::string(record.data() + kPathAt, record.size() - kPathAt),
        std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks))};
    records_.pop();
    return event;
}

}  // namespace dovrel::watcher
