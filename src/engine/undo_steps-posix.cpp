#include "engine/undo_steps.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "engine/path_pieces.hpp"
#include "engine/system_failure.hpp"
#include "util/unique_fd.hpp"

namespace dovrel::engine {
namespace {

// Reads up to `size` bytes, as many as the file still has: short reads are carried on.
std::expected<std::size_t, std::error_code> read_block(int fd, char* into, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, into + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failure(errno);
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// True when nothing was written to the file between the two looks at it.
bool unchanged(const struct stat& before, const struct stat& after) {
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec &&
           before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
           before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
}

}  // namespace

std::expected<bool, std::error_code> same_contents(int a, int b) {
    // Two fixed blocks: a file of any size is compared in the same small memory.
    std::array<char, kCompareBlockSize> left{};
    std::array<char, kCompareBlockSize> right{};
    for (;;) {
        const auto from_a = read_block(a, left.data(), left.size());
        if (!from_a)
            return std::unexpected(from_a.error());
        const auto from_b = read_block(b, right.data(), right.size());
        if (!from_b)
            return std::unexpected(from_b.error());
        if (*from_a != *from_b || std::memcmp(left.data(), right.data(), *from_a) != 0)
            return false;
        if (*from_a < left.size())
            return true;
    }
}

std::expected<CopyRemoval, std::error_code> remove_copy(const std::filesystem::path& copy,
                                                        const std::filesystem::path& original) {
    if (has_nul(copy) || has_nul(original))
        return failure(EINVAL);
    struct stat followed {};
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
    if (source.st_dev == own.st_dev && source.st_ino == own.st_ino)
        return CopyRemoval::Kept;
    // The copy goes only while it is still what the run made: the original's contents. A
    // copy edited since, or another file put at its name, is the user's and stays.
    if (!S_ISREG(source.st_mode) || source.st_size != own.st_size)
        return CopyRemoval::Changed;
    const util::UniqueFd copy_fd(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!copy_fd)
        return failure(errno);
    const util::UniqueFd original_fd(::open(original.c_str(), O_RDONLY | O_CLOEXEC));
    if (!original_fd)
        return failure(errno);
    struct stat opened {};
    if (::fstat(copy_fd.get(), &opened) != 0)
        return failure(errno);
    if (opened.st_dev != own.st_dev || opened.st_ino != own.st_ino)
        return CopyRemoval::Changed;  // replaced while we looked
    struct stat original_opened {};
    if (::fstat(original_fd.get(), &original_opened) != 0)
        return failure(errno);
    const auto same = same_contents(copy_fd.get(), original_fd.get());
    if (!same)
        return std::unexpected(same.error());
    if (!*same)
        return CopyRemoval::Changed;
    // The comparison took a while: what it read must still be what the path names, and
    // neither file may have been written meanwhile. A copy the user saved over or wrote into
    // while it was read is theirs. (A path cannot be removed through its open file, so the
    // few steps between this look and the unlink stay open to a change.)
    struct stat copy_after {};
    struct stat original_after {};
    struct stat named {};
    if (::fstat(copy_fd.get(), &copy_after) != 0 ||
        ::fstat(original_fd.get(), &original_after) != 0)
        return failure(errno);
    if (::lstat(copy.c_str(), &named) != 0)
        return CopyRemoval::Gone;
    if (!unchanged(opened, copy_after) || !unchanged(original_opened, original_after) ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return CopyRemoval::Changed;
    if (::unlink(copy.c_str()) != 0)
        return failure(errno);
    return CopyRemoval::Removed;
}

}  // namespace dovrel::engine
