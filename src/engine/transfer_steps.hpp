#pragma once
// The single file-system steps of a move or a copy, without any check before them.
// Blocking calls on the calling thread; safe from any thread. Each fails with the system's
// error code (EINVAL for a path that holds a NUL byte or has no file name) and leaves the
// source as it was.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace dovrel::engine {

using StepResult = std::expected<void, std::error_code>;

// Renames `source` to `target` and fails with EEXIST when something (a dangling link
// included) is already at `target`: renameat2 with RENAME_NOREPLACE. Where the file system
// or the kernel does not know that flag (EINVAL, ENOSYS), move_by_link takes over; if that
// cannot link either, the rename's own error stands. Never falls back to a plain rename.
[[nodiscard]] StepResult move_without_replacing(const std::filesystem::path& source,
                                                const std::filesystem::path& target);

// A hard link at `target` (refused with EEXIST when the name is taken), then the removal of
// `source`; when the removal fails the new link is taken away again.
[[nodiscard]] StepResult move_by_link(const std::filesystem::path& source,
                                      const std::filesystem::path& target);

// A plain rename: replaces what is at `target`.
[[nodiscard]] StepResult move_replacing(const std::filesystem::path& source,
                                        const std::filesystem::path& target);

// Where a copy is written before it is given its final name.
enum class CopyStaging {
    // An unnamed temporary file in the target's folder (O_TMPFILE), which nothing else can
    // see and which vanishes with the process; where the file system has none (EOPNOTSUPP,
    // EISDIR, EINVAL), HiddenName instead.
    Unnamed,
    // A hidden temporary name, ".dovrel-copy-" and six random characters, in the target's
    // folder; removed on every failure, but left behind by a process that is killed.
    HiddenName,
};

// Whether a copy flushes the folder it was named in before it answers, or leaves that to its
// caller, who flushes each folder once after a batch of copies (flush_folder).
enum class FolderFlush {
    Now,
    ByCaller,
};

// Flushes the folder's entries, so that a name just given in it is on disk. A file system
// that cannot flush a folder (EINVAL and the like) keeps its names in its own way and counts
// as flushed.
[[nodiscard]] StepResult flush_folder(const std::string& folder);

// Copies the contents, permission bits and modification time of the regular file that
// `source` leads to into a new file at `target`. The copy is written and flushed to disk
// (fsync) under its temporary, then given the name `target` without replacing anything
// (EEXIST when the name is taken; a link there is not followed), and then the folder is
// flushed too (unless `flush` leaves that to the caller): when this returns, the copy and its
// name are on disk. So whatever happens
// part-way, a failure or the process being killed, `target` is either absent or the whole
// copy. A source that is a directory fails with EISDIR, any other non-regular file with
// EINVAL. Where the file system has no unnamed temporaries and refuses both the no-replace
// rename and hard links, the copy fails with the rename's error rather than risk a
// replacement.
[[nodiscard]] StepResult copy_without_replacing(const std::filesystem::path& source,
                                                const std::filesystem::path& target,
                                                CopyStaging staging = CopyStaging::Unnamed,
                                                FolderFlush flush = FolderFlush::Now);

// The same copy, flushed the same way, then renamed onto `target`, so that what was at
// `target` stays whole until the copy is complete and then is replaced at once. An unnamed
// temporary must first be linked to a hidden name to be renamed; only a process killed
// between that link and the rename leaves that name behind, holding a whole copy.
[[nodiscard]] StepResult copy_replacing(const std::filesystem::path& source,
                                        const std::filesystem::path& target,
                                        CopyStaging staging = CopyStaging::Unnamed);

// Six letters and digits from the system's random source (from the clock where it gives
// none), for the program's private names beside a user's files, which no user file has.
[[nodiscard]] std::string random_name_part();

}  // namespace dovrel::engine
