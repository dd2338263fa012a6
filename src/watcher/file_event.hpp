#pragma once
// FileEvent: one change in a watched folder, as the watcher hands it to the event loop, and
// the channel that carries them.

#include <chrono>
#include <cstddef>
#include <string>

#include "util/blocking_queue.hpp"
#include "util/byte_fifo.hpp"

namespace dovrel::watcher {

// A file written in place is reported once it has been quiet this long: no write, close or
// change of its attributes, and its writer's last close seen. A file that arrives whole (moved
// or renamed in, linked in) is reported at once. A manual run waits by the same measure for
// files still being written.
inline constexpr std::chrono::milliseconds kQuietTime{1000};

enum class FileEventKind {
    Created,   // a file or folder appeared: written in place and quiet since its writer's last
               // close, moved, renamed or linked in
    Modified,  // its contents were written or its attributes changed (reported once quiet),
               // or it was renamed within its folder (once for each name)
    Removed,   // it was deleted or moved away
};

// A path and a time, no more: a burst queues one event for every file it brings, and a
// std::filesystem::path would carry a list of its components besides its text.
struct FileEvent {
    FileEventKind kind = FileEventKind::Created;
    std::string path;  // the path's text (std::filesystem::path::native())
    // When the watcher read the change from the system: close to when it happened, however
    // long the event then waits in the channel.
    std::chrono::steady_clock::time_point noticed;
    friend bool operator==(const FileEvent&, const FileEvent&) = default;
};

// The events waiting in the channel, each packed as its time, its kind and its path's bytes
// (util::ByteFifo): a burst's backlog costs little more than its paths' text, sits in blocks
// apart from the rest of the heap and goes back with them as it is drained. A path taken out
// is a new string of the taking thread's, so no small allocation of the sender's is freed by
// the receiver (which would scatter the receiver's later ones over the sender's heap).
class PackedEvents {
  public:
    void push_back(const FileEvent& event);
    [[nodiscard]] FileEvent take_front();
    [[nodiscard]] bool empty() const { return records_.empty(); }
    [[nodiscard]] std::size_t size() const { return records_.size(); }

  private:
    util::ByteFifo records_;
};

// Unbounded; the watcher's forwarding thread is its one sender and closes it when it ends.
using EventChannel = util::BlockingQueue<FileEvent, PackedEvents>;

}  // namespace dovrel::watcher
