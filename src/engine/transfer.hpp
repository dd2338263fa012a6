#pragma once
// Putting one file at one destination path, by a move (a rename within the file system) or
// a copy, with a policy for a destination that is taken.
//
// Blocking: the checks and the file-system step run on the calling thread, which the caller
// chooses (a worker, never the window's thread). Safe from any thread; nothing is locked, and
// the steps never replace a file except under Overwrite, even when another program creates
// one at the target between the check and the step. Neither operation creates folders.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "engine/file_status.hpp"
#include "engine/transfer_steps.hpp"

namespace dovrel::engine {

enum class ConflictPolicy : std::uint8_t {
    Skip,       // leave both files; outcome Skipped
    Overwrite,  // replace what is at the destination
    KeepBoth,   // use the next free numbered name beside the destination
    Report,     // leave both files; outcome Conflict
};

struct Planned {  // dry run: what would be done; nothing was touched
    std::filesystem::path source;
    std::filesystem::path target;
    friend bool operator==(const Planned&, const Planned&) = default;
};
struct Done {  // where the file (or its copy) now is
    std::filesystem::path target;
    friend bool operator==(const Done&, const Done&) = default;
};
struct Skipped {
    friend bool operator==(const Skipped&, const Skipped&) = default;
};
struct Conflict {
    friend bool operator==(const Conflict&, const Conflict&) = default;
};
using TransferOutcome = std::variant<Planned, Done, Skipped, Conflict>;

// Why a move or copy failed, as a kind that callers can branch on; transfer_error_text gives
// its display text. A failure leaves the source where it was.
struct TransferError {
    enum class Kind {
        // The source's metadata cannot be read; this outcome comes before every other, also
        // in a dry run and under every policy (a move under KeepBoth looks at the source
        // again when its rename fails). "File not found: " and the source quoted
        // (util/quoted.hpp).
        SourceMissing,
        // Under Overwrite, the destination is the source's own file (by device and inode,
        // links followed): the copy would destroy the source, and so would a move of a link
        // onto the file it leads to; a move onto the source's own path is let through, as it
        // changes nothing. "Source and destination are the same file".
        SameFile,
        // Under KeepBoth, no numbered name is free. "Failed to generate unique name".
        NoFreeName,
        // The rename or copy failed with `code`: the system's error text (util/os_error.hpp),
        // e.g. a move to another file system, "Invalid cross-device link (os error 18)".
        System,
        // The step ended abnormally (an exception). "background task failed".
        TaskFailed,
        // The caller's BeforeStep held the step back; nothing was moved or copied. "the move
        // or copy was held back".
        Held,
    };
    Kind kind = Kind::System;
    std::filesystem::path source;  // SourceMissing: the source as given
    std::error_code code;          // System: the system's error
    friend bool operator==(const TransferError&, const TransferError&) = default;
};

// The display text of the error, as the activity log records it.
std::string transfer_error_text(const TransferError& error);

using TransferResult = std::expected<TransferOutcome, TransferError>;

// Told, right before each attempt at the rename or copy, the path that the file (or its copy)
// is about to get: the destination or a numbered name, and after a name taken meanwhile the
// next one. Answers whether to go on; false ends the operation with Kind::Held, before that
// attempt. Called on the calling thread; never in a dry run.
using BeforeStep = std::function<bool(const std::filesystem::path& target)>;

// Moves `source` to `destination` (the full path the file is to have). The destination is
// taken when its metadata can be read (links followed); so is the source's own path.
[[nodiscard]] TransferResult transfer_file(const std::filesystem::path& source,
                                           const std::filesystem::path& destination,
                                           ConflictPolicy policy, bool dry_run,
                                           const BeforeStep& before_step = {});

// Copies the file (contents, permission bits, modification time); the source stays. The
// copy is written apart and flushed to disk, and only then given its name, with its folder
// flushed after (transfer_steps.hpp): Done means the copy is on disk, so that a later
// removal of the source cannot leave neither, and the target never holds a partial copy,
// even after a hard stop.
[[nodiscard]] TransferResult copy_file(const std::filesystem::path& source,
                                       const std::filesystem::path& destination,
                                       ConflictPolicy policy, bool dry_run,
                                       const BeforeStep& before_step = {});

// A move or copy under KeepBoth in two parts, for a caller that puts the name on record in
// between: the look at the destination, then the step that tries the name the look found.
enum class TransferKind : std::uint8_t { Move, Copy };

struct KeepBothLook {
    std::filesystem::path target;     // the destination, or its first free numbered name
    unsigned number = 0;              // the number in `target`, 0 for the destination itself
    std::optional<FileStatus> found;  // what stands at the destination when it is taken
};

// Looks at `destination` (its metadata, links followed) and, when it is taken, for its first
// free numbered name. Fails with Kind::NoFreeName when none is free. Nothing is reserved.
[[nodiscard]] std::expected<KeepBothLook, TransferError> look_keep_both(
    const std::filesystem::path& destination);
// The same look, what stands at `destination` having just been read (read_status): the
// numbered names are looked at only when it is taken.
[[nodiscard]] std::expected<KeepBothLook, TransferError> look_keep_both(
    const std::filesystem::path& destination,
    const std::expected<FileStatus, std::error_code>& taken);

// Moves or copies `source` to the name `look` found for `destination`, without looking
// again: each attempt is announced to `before_step` first, and a name taken meanwhile gives
// the next free numbered name after it, as transfer_file and copy_file do under KeepBoth. A
// copy leaves the flush of its folder to the caller when `flush` says so.
[[nodiscard]] TransferResult transfer_as_looked(TransferKind kind,
                                                const std::filesystem::path& source,
                                                const std::filesystem::path& destination,
                                                const KeepBothLook& look,
                                                const BeforeStep& before_step,
                                                FolderFlush flush = FolderFlush::Now);

// The first free path of "stem (n).ext" (or "stem (n)" when the extension is missing or
// empty) beside `destination`, n from 1 to 999; none when all are taken or the path has no
// file name. A candidate is free when its metadata cannot be read. Nothing is reserved.
// Names are bytes: a stem or extension that is not UTF-8 is kept as it is.
std::optional<std::filesystem::path> unique_destination(const std::filesystem::path& destination);

// The numbered candidate n for `destination`, without looking at the file system; none when
// the path has no file name.
std::optional<std::filesystem::path> numbered_name(const std::filesystem::path& destination,
                                                   unsigned n);

inline constexpr unsigned kMaxUniqueNumber = 999;
inline constexpr std::string_view kBackgroundTaskFailed = "background task failed";
inline constexpr std::string_view kSameFileText = "Source and destination are the same file";
inline constexpr std::string_view kHeldText = "the move or copy was held back";

}  // namespace dovrel::engine
