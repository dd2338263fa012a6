/*
 * Unlinks a copy's path only when it names a regular file that is neither the original nor all
 * that is left of it, judged by stat, lstat and a device and inode match.
 */
#include "commands/undo_steps.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace dovrel::commands {
namespace {

bool has_nul(const std::filesystem::path& path) {
    // c_str would end the text at the NUL, so the calls below would act on a shorter name.
    return path.native().find('\0') != std::string::npos;
}

std::unexpected<std::error_code> failure(int code) {
    return std::unexpected(std::error_code(code, std::generic_category()));
}

}  // namespace

std::expected<CopyRemoval, std::error_code> remove_copy(const std::filesystem::path& copy,
                                                        const std::filesystem::path& original) {
    if (has_nul(copy) || has_nul(original))
        return failure(EINVAL);
    struct stat followed {};
    // The link is followed, so a dangling link counts as Gone before its own type is looked at.
    if (::stat(copy.c_str(), &followed) != 0)
        return CopyRemoval::Gone;
    struct stat own {};
    if (::lstat(copy.c_str(), &own) != 0)
        return CopyRemoval::Gone;
    if (S_ISDIR(own.st_mode))
        return failure(EISDIR);
    if (!S_ISREG(own.st_mode))
        return failure(EINVAL);
    if (copy.native() == original.native())
        return CopyRemoval::Kept;
    struct stat source {};
    if (::stat(original.c_str(), &source) != 0)
        return CopyRemoval::Alone;
    // A hard link to the original has its own path text but the same device and inode.
    if (source.st_dev == own.st_dev && source.st_ino == own.st_ino)
        return CopyRemoval::Kept;
    if (::unlink(copy.c_str()) != 0)
        return failure(errno);
    return CopyRemoval::Removed;
}

}  // namespace dovrel::commands
