#pragma once
// The single file-system steps of a move or a copy, without any check before them.
// Blocking calls on the calling thread; safe from any thread. Each fails with the system's
// error code (EINVAL for a path that holds a NUL byte) and leaves the source as it was.

#include <expected>
#include <filesystem>
#include <system_error>

namespace dovrel::engine {

using StepResult = std::expected<void, std::error_code>;

// Renames `source` to `target` and fails with EEXIST when something (a dangling link
// included) is already at `target`: renameat2 with RENAME_NOREPLACE. Where the file system
// or the kernel does not know that flag (EINVAL, ENOSYS), move_by_link takes over; if that
// cannot link either, the rename's own error stands. Never falls back to a plain rename.
StepResult move_without_replacing(const std::filesystem::path& source,
                                  const std::filesystem::path& target);

// A hard link at `target` (refused with EEXIST when the name is taken), then the removal of
// `source`; when the removal fails the new link is taken away again.
StepResult move_by_link(const std::filesystem::path& source, const std::filesystem::path& target);

// A plain rename: replaces what is at `target`.
StepResult move_replacing(const std::filesystem::path& source, const std::filesystem::path& target);

// Copies the contents, permission bits and modification time of the regular file that
// `source` leads to into a new file at `target`, created with O_EXCL (EEXIST when the name
// is taken; a link there is not followed). A copy that fails part-way is removed again.
// A source that is a directory fails with EISDIR, any other non-regular file with EINVAL.
StepResult copy_without_replacing(const std::filesystem::path& source,
                                  const std::filesystem::path& target);

// The same copy made under a hidden temporary name in the target's folder and then renamed
// onto `target`, so that what was at `target` stays whole until the copy is complete.
StepResult copy_replacing(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace dovrel::engine
