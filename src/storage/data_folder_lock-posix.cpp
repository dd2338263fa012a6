/*
 * Takes the data folder's exclusive lock: makes the folder when missing, opens the lock file (for
 * reading only where it cannot be written) and asks flock for the lock without waiting, trying
 * again only when a signal cuts the call short. A lock held elsewhere comes back as LockHeld; any
 * other failure comes back as LockUnavailable with errno's code.
 */
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "storage/data_folder_lock.hpp"
#include "storage/database.hpp"

namespace dovrel::storage {
namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// Answers -1, with errno from the last open tried, when neither open succeeds.
int open_lock_file(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A lock file made at an earlier start still locks in a folder that is read-only now.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    return fd;
}

}  // namespace

std::expected<DataFolderLock, LockError> lock_data_folder(const std::filesystem::path& data_dir) {
    if (auto made = make_data_dir(data_dir); !made)
        return std::unexpected(LockUnavailable{made.error()});
    util::UniqueFd file(open_lock_file(data_dir / kLockFileName));
    if (!file)
        return std::unexpected(LockUnavailable{last_error()});
    int locked;
    do {
        locked = ::flock(file.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // Under LOCK_NB, EWOULDBLOCK means another open file already holds the lock.
        if (errno == EWOULDBLOCK)
            return std::unexpected(LockHeld{});
        return std::unexpected(LockUnavailable{last_error()});
    }
    return DataFolderLock(std::move(file));
}

}  // namespace dovrel::storage
