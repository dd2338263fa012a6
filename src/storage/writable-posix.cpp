#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "storage/sqlite.hpp"
#include "storage/writable.hpp"

namespace dovrel::storage {
namespace {

// SQLite's result codes for the failures a write would meet.
constexpr int kReadOnly = 8;              // SQLITE_READONLY
constexpr int kReadOnlyDirectory = 1544;  // SQLITE_READONLY_DIRECTORY
constexpr int kFull = 13;                 // SQLITE_FULL

// Less room than this and a commit cannot write its journal and its pages.
constexpr std::uint64_t kLeastRoom = 64 * 1024;

bool refused_for_writing(int error) {
    return error == EROFS || error == EACCES || error == EPERM;
}

}  // namespace

std::expected<void, DbError> check_writable(const std::filesystem::path& data_dir,
                                            const std::filesystem::path& file) {
    // By this process's effective ids, as its writes will be.
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
        if (refused_for_writing(errno))
            return std::unexpected(sqlite_error(kReadOnly));
        return {};  // no file there (or none to be had): SQLite's own open says why
    }
    if (::faccessat(AT_FDCWD, data_dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
        refused_for_writing(errno))
        return std::unexpected(sqlite_error(kReadOnlyDirectory));
    struct statvfs room {};
    if (::statvfs(data_dir.c_str(), &room) != 0)
        return {};
    // The blocks kept for the superuser are the superuser's to use.
    const auto blocks = ::geteuid() == 0 ? room.f_bfree : room.f_bavail;
    if (static_cast<std::uint64_t>(blocks) * room.f_frsize < kLeastRoom)
        return std::unexpected(sqlite_error(kFull));
    return {};
}

}  // namespace dovrel::storage
