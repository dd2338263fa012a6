#pragma once
// The file step of undoing a copy: removing the copy that a run made, and nothing else.
// Blocking calls on the calling thread; safe from any thread.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <system_error>

namespace dovrel::engine {

enum class CopyRemoval {
    Gone,     // nothing can be found at the copy's path (a dangling link included)
    Removed,  // the copy was deleted
    Kept,     // the copy's path names the original itself (the same text, or the same file
              // by device and inode), so deleting it would destroy the original
    Alone,    // nothing can be found at the original's path: the copy is all that is left of
              // the file (a rule that copies and then deletes), so it stays
    Changed,  // the copy is no longer byte for byte the original (edited since, or another
              // file put at its name): it is the user's now, so it stays
};

// The block in which contents are compared; two such blocks are all the memory a comparison
// takes, whatever the files' size.
inline constexpr std::size_t kCompareBlockSize = 64 * 1024;

// True when the two open files hold the same bytes from their current offsets to their ends,
// read in blocks (the offsets move). Fails with the system's error of a read.
[[nodiscard]] std::expected<bool, std::error_code> same_contents(int a, int b);

// Deletes the regular file at `copy` unless it is `original`, the original is gone, or the copy
// no longer holds the original's bytes (same size, then the same contents, read in blocks; a
// copy replaced at its path, or either file written to, while they were compared counts as
// changed). Only a
// regular file is deleted, never what a link leads to: a folder there fails with EISDIR, a link or
// any other kind of file with EINVAL; a failed deletion with the system's error. A path holding a
// NUL byte fails with EINVAL.
[[nodiscard]] std::expected<CopyRemoval, std::error_code> remove_copy(
    const std::filesystem::path& copy, const std::filesystem::path& original);

}  // namespace dovrel::engine
