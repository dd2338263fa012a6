#pragma once
// Metadata reads of the engine: links are followed, and a path holding a NUL byte is refused
// (EINVAL) before it reaches the system. Blocking calls on the calling thread; safe from any
// thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

namespace dovrel::engine {

struct FileStatus {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    // The last modification of the contents, in seconds and nanoseconds since the Unix epoch.
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;
    // The last change of its contents or its attributes (a rename included), likewise.
    std::int64_t changed_seconds = 0;
    std::int64_t changed_nanoseconds = 0;
    bool is_regular = false;
    bool is_directory = false;
};

// The metadata of what `path` leads to, or the system's error.
[[nodiscard]] std::expected<FileStatus, std::error_code> read_status(
    const std::filesystem::path& path);

// True when `path`'s metadata can be read: what the engine means by "there is a file there".
inline bool metadata_readable(const std::filesystem::path& path) {
    return read_status(path).has_value();
}

// True when both are the same file (same device and inode).
inline bool same_file(const FileStatus& a, const FileStatus& b) {
    return a.device == b.device && a.inode == b.inode;
}

// True when both are the same file in the same version: same device and inode, and neither
// its size nor its modification time changed. A rename or a change of its permissions does
// not make another version; a write does.
inline bool same_version(const FileStatus& a, const FileStatus& b) {
    return same_file(a, b) && a.size == b.size && a.modified_seconds == b.modified_seconds &&
           a.modified_nanoseconds == b.modified_nanoseconds;
}

// The creation (birth) time of what `path` leads to, in seconds since the Unix epoch; none
// when the file system does not record it or the metadata cannot be read.
std::optional<std::int64_t> creation_time(const std::filesystem::path& path);

}  // namespace dovrel::engine
