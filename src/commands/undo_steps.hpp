#pragma once
// The file step of undoing a copy: removing the copy that a run made, and nothing else.
// Blocking calls on the calling thread; safe from any thread.

#include <expected>
#include <filesystem>
#include <system_error>

namespace dovrel::commands {

enum class CopyRemoval {
    Gone,     // nothing can be found at the copy's path (a dangling link included)
    Removed,  // the copy was deleted
    Kept,     // the copy's path names the original itself (the same text, or the same file
              // by device and inode), so deleting it would destroy the original
    Alone,    // nothing can be found at the original's path: the copy is all that is left of
              // the file (a rule that copies and then deletes), so it stays
};

// Deletes the regular file at `copy` unless it is `original` or the original is gone. Only a
// regular file is deleted, never what a link leads to: a folder there fails with EISDIR, a link or
// any other kind of file with EINVAL; a failed deletion with the system's error. A path holding a
// NUL byte fails with EINVAL.
[[nodiscard]] std::expected<CopyRemoval, std::error_code> remove_copy(
    const std::filesystem::path& copy, const std::filesystem::path& original);

}  // namespace dovrel::commands
