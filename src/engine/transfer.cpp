#include "engine/transfer.hpp"

#include <cerrno>

#include "engine/file_status.hpp"
#include "engine/path_pieces.hpp"
#include "engine/transfer_steps.hpp"
#include "util/os_error.hpp"
#include "util/quoted.hpp"

namespace dovrel::engine {
namespace {

using Kind = TransferKind;

// The first free numbered name from `first` on, with its number.
struct Numbered {
    std::filesystem::path path;
    unsigned n = 0;
};
std::optional<Numbered> free_numbered_name(const std::filesystem::path& destination,
                                           unsigned first) {
    for (unsigned n = first; n <= kMaxUniqueNumber; ++n) {
        auto candidate = numbered_name(destination, n);
        if (!candidate)
            return std::nullopt;
        if (!metadata_readable(*candidate))
            return Numbered{std::move(*candidate), n};
    }
    return std::nullopt;
}

[[nodiscard]] StepResult run_step(Kind kind, bool replace, const std::filesystem::path& source,
                                  const std::filesystem::path& target, FolderFlush flush) {
    if (kind == Kind::Move)
        return replace ? move_replacing(source, target) : move_without_replacing(source, target);
    return replace ? copy_replacing(source, target)
                   : copy_without_replacing(source, target, CopyStaging::Unnamed, flush);
}

// The step, with anything thrown inside it turned into the text of work that did not end
// normally.
[[nodiscard]] std::expected<StepResult, TransferError> guarded_step(
    Kind kind, bool replace, const std::filesystem::path& source,
    const std::filesystem::path& target, FolderFlush flush) {
    try {
        return run_step(kind, replace, source, target, flush);
    } catch (...) {
        return std::unexpected(TransferError{TransferError::Kind::TaskFailed, {}, {}});
    }
}

// The attempts from `target` (numbered `number`) on, each announced to `before_step` first.
[[nodiscard]] TransferResult attempts(Kind kind, const std::filesystem::path& source,
                                      const std::filesystem::path& destination,
                                      ConflictPolicy policy, std::filesystem::path target,
                                      unsigned number, const BeforeStep& before_step,
                                      FolderFlush flush) {
    const bool replace = policy == ConflictPolicy::Overwrite;
    // A move that keeps both looks at the source again when its rename fails: it may have
    // gone since the look, and the rename's own error would not say so.
    bool source_seen = kind == Kind::Copy || policy != ConflictPolicy::KeepBoth;
    for (;;) {
        if (before_step && !before_step(target))
            return std::unexpected(TransferError{TransferError::Kind::Held, {}, {}});
        const auto step = guarded_step(kind, replace, source, target, flush);
        if (!step)
            return std::unexpected(step.error());
        if (*step)
            return Done{target};
        if (!source_seen) {
            if (!metadata_readable(source))
                return std::unexpected(
                    TransferError{TransferError::Kind::SourceMissing, source, {}});
            source_seen = true;
        }
        const std::error_code error = step->error();
        if (replace || error.value() != EEXIST)
            return std::unexpected(TransferError{TransferError::Kind::System, {}, error});
        // The target was taken after it was found free (or a link that leads nowhere is
        // there): the same policy decides again.
        if (policy == ConflictPolicy::Skip)
            return Skipped{};
        if (policy == ConflictPolicy::Report)
            return Conflict{};
        auto numbered = free_numbered_name(destination, number + 1);
        if (!numbered)
            return std::unexpected(TransferError{TransferError::Kind::NoFreeName, {}, {}});
        target = std::move(numbered->path);
        number = numbered->n;
    }
}

[[nodiscard]] TransferResult transfer(Kind kind, const std::filesystem::path& source,
                                      const std::filesystem::path& destination,
                                      ConflictPolicy policy, bool dry_run,
                                      const BeforeStep& before_step) {
    // Every transfer looks first. The caller announces each name before it is tried (its row
    // is committed naming it), so a name already taken by an unrelated file is never
    // announced: after a hard kill the row would name that file. Under Skip and Report a taken
    // name must be the outcome even where the rename would fail for another reason (another
    // file system); a copy is not written whole for a name that is taken.
    std::filesystem::path target = destination;
    unsigned number = 0;  // the numbered name in use, 0 for the destination itself
    {
        const auto source_status = read_status(source);
        if (!source_status)
            return std::unexpected(TransferError{TransferError::Kind::SourceMissing, source, {}});
        const auto taken = read_status(destination);
        if (taken) {
            switch (policy) {
                case ConflictPolicy::Skip:
                    return Skipped{};
                case ConflictPolicy::Report:
                    return Conflict{};
                case ConflictPolicy::Overwrite:
                    // Replacing the source by a copy of itself is never what was meant. Nor is a
                    // move onto another name of the same file: a link moved onto the file it
                    // leads to would take that file's place and the file would be gone.
                    if (same_file(*source_status, *taken) &&
                        (kind == Kind::Copy || !same_path(source.native(), destination.native())))
                        return std::unexpected(
                            TransferError{TransferError::Kind::SameFile, {}, {}});
                    break;
                case ConflictPolicy::KeepBoth: {
                    auto numbered = free_numbered_name(destination, 1);
                    if (!numbered)
                        return std::unexpected(
                            TransferError{TransferError::Kind::NoFreeName, {}, {}});
                    target = std::move(numbered->path);
                    number = numbered->n;
                    break;
                }
            }
        }
    }
    if (dry_run)
        return Planned{source, target};
    return attempts(kind, source, destination, policy, std::move(target), number, before_step,
                    FolderFlush::Now);
}

}  // namespace

TransferResult transfer_file(const std::filesystem::path& source,
                             const std::filesystem::path& destination, ConflictPolicy policy,
                             bool dry_run, const BeforeStep& before_step) {
    return transfer(Kind::Move, source, destination, policy, dry_run, before_step);
}

TransferResult copy_file(const std::filesystem::path& source,
                         const std::filesystem::path& destination, ConflictPolicy policy,
                         bool dry_run, const BeforeStep& before_step) {
    return transfer(Kind::Copy, source, destination, policy, dry_run, before_step);
}

std::expected<KeepBothLook, TransferError> look_keep_both(
    const std::filesystem::path& destination) {
    return look_keep_both(destination, read_status(destination));
}

std::expected<KeepBothLook, TransferError> look_keep_both(
    const std::filesystem::path& destination,
    const std::expected<FileStatus, std::error_code>& taken) {
    if (!taken)
        return KeepBothLook{destination, 0, std::nullopt};
    auto numbered = free_numbered_name(destination, 1);
    if (!numbered)
        return std::unexpected(TransferError{TransferError::Kind::NoFreeName, {}, {}});
    return KeepBothLook{std::move(numbered->path), numbered->n, *taken};
}

TransferResult transfer_as_looked(TransferKind kind, const std::filesystem::path& source,
                                  const std::filesystem::path& destination,
                                  const KeepBothLook& look, const BeforeStep& before_step,
                                  FolderFlush flush) {
    return attempts(kind, source, destination, ConflictPolicy::KeepBoth, look.target, look.number,
                    before_step, flush);
}

std::optional<std::filesystem::path> numbered_name(const std::filesystem::path& destination,
                                                   unsigned n) {
    const std::string_view path = destination.native();
    const auto name = file_name(path);
    const auto folder = parent_of_file(path);
    if (!name || !folder)
        return std::nullopt;
    std::string numbered(stem_of_name(*name));
    numbered += " (" + std::to_string(n) + ")";
    if (const auto ext = extension_of_name(*name); ext && !ext->empty()) {
        numbered += '.';
        numbered += *ext;
    }
    return std::filesystem::path(join_name(*folder, numbered));
}

std::optional<std::filesystem::path> unique_destination(const std::filesystem::path& destination) {
    auto numbered = free_numbered_name(destination, 1);
    if (!numbered)
        return std::nullopt;
    return std::move(numbered->path);
}

std::string transfer_error_text(const TransferError& error) {
    switch (error.kind) {
        case TransferError::Kind::SourceMissing:
            return "File not found: " + util::quoted(error.source.native());
        case TransferError::Kind::SameFile:
            return std::string(kSameFileText);
        case TransferError::Kind::NoFreeName:
            return "Failed to generate unique name";
        case TransferError::Kind::TaskFailed:
            return std::string(kBackgroundTaskFailed);
        case TransferError::Kind::Held:
            return std::string(kHeldText);
        case TransferError::Kind::System:
            break;
    }
    return util::os_error_text(error.code);
}

}  // namespace dovrel::engine
