/*
 * Reads a path's metadata with stat, which follows links, and turns a path holding a NUL byte or a
 * failed call into an error code; the birth time is read through statx and is none when the file
 * system does not report one.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "engine/file_status.hpp"
#include "engine/path_pieces.hpp"
#include "engine/system_failure.hpp"

namespace dovrel::engine {

std::expected<FileStatus, std::error_code> read_status(const std::filesystem::path& path) {
    if (has_nul(path))
        return failure(EINVAL);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return failure(errno);
    // The nanosecond parts are kept so that same_version can tell apart two writes within one
    // second; anything other than a regular file or a directory leaves both flags false.
    return FileStatus{
        .device = static_cast<std::uint64_t>(st.st_dev),
        .inode = static_cast<std::uint64_t>(st.st_ino),
        .size = static_cast<std::uint64_t>(st.st_size),
        .modified_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec),
        .modified_nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec),
        .changed_seconds = static_cast<std::int64_t>(st.st_ctim.tv_sec),
        .changed_nanoseconds = static_cast<std::int64_t>(st.st_ctim.tv_nsec),
        .is_regular = S_ISREG(st.st_mode),
        .is_directory = S_ISDIR(st.st_mode),
    };
}

std::optional<std::int64_t> creation_time(const std::filesystem::path& path) {
    if (has_nul(path))
        return std::nullopt;
    struct statx stx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &stx) != 0)
        return std::nullopt;
    // statx can succeed without filling the birth time, and only the returned mask says whether it
    // did.
    if ((stx.stx_mask & STATX_BTIME) == 0)
        return std::nullopt;
    return static_cast<std::int64_t>(stx.stx_btime.tv_sec);
}

}  // namespace dovrel::engine
