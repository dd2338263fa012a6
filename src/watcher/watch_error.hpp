#pragma once
// The error of the change notifier: what kind of failure, and the paths it concerns.
// Pure functions, any thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace dovrel::watcher {

inline constexpr std::string_view kNeitherFileNorFolder =
    "Input watch path is neither a file nor a directory.";
// The notifier could not make the signal that wakes its thread.
inline constexpr std::string_view kNoWakeupSignal = "Failed to create wakeup semaphore.";

enum class WatchErrorKind {
    Generic,        // `detail` is the whole text
    Io,             // `detail` is the system's error text, e.g. "... (os error 24)"
    PathNotFound,   // the system refused to watch the path
    MaxFilesWatch,  // the system's limit of watches is reached
};

struct WatchError {
    WatchErrorKind kind = WatchErrorKind::Generic;
    std::string detail;
    std::vector<std::filesystem::path> paths;
    friend bool operator==(const WatchError&, const WatchError&) = default;
};

// A thread of the watcher (the notifier's own, or the forwarding thread) could not be started
// (the system's error): without it no change would ever reach the event channel, so the
// program does not go on.
struct ThreadNotSpawned {
    std::error_code error;
    friend bool operator==(const ThreadNotSpawned&, const ThreadNotSpawned&) = default;
};

// Why a watcher could not be made: the notifier's own error, or a thread of it.
using WatcherStartError = std::variant<WatchError, ThreadNotSpawned>;

// The text that the folder commands answer: by kind, `detail` (Generic, Io), "No path was
// found." or "OS file watch limit reached."; then, when the error names paths, " about [" +
// the quoted paths separated by ", " + "]".
std::string display_text(const WatchError& error);

// The form for diagnostics, with the kind spelled out:
// Error { kind: Io("... (os error 24)"), paths: ["/a"] }.
std::string debug_text(const WatchError& error);

}  // namespace dovrel::watcher
