/*
 * Owns the inotify descriptor and an eventfd used as the wake-up signal, both nonblocking, and
 * wraps each system call the notifier makes on them. Watches are set and ended by descriptor, each
 * read is parsed at once into events, and wait polls the queue, the signal and the mount table
 * together.
 */
#include "watcher/inotify_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "util/os_error.hpp"

namespace dovrel::watcher::detail {

std::expected<InotifyInstance, WatchError> InotifyInstance::open() {
    util::UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify)
        return std::unexpected(WatchError{WatchErrorKind::Io, util::os_error_text(errno), {}});
    util::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake)
        return std::unexpected(
            WatchError{WatchErrorKind::Generic, std::string(kNoWakeupSignal), {}});
    return InotifyInstance(std::move(inotify), std::move(wake));
}

std::expected<int, int> InotifyInstance::add_watch(const std::string& path,
                                                   std::uint32_t mask) const {
    const int wd = ::inotify_add_watch(inotify_.get(), path.c_str(), mask);
    if (wd < 0)
        return std::unexpected(errno);
    return wd;
}

void InotifyInstance::remove_watch(int wd) const {
    ::inotify_rm_watch(inotify_.get(), wd);
}

std::expected<ReadBatch, int> InotifyInstance::read(std::span<char> buffer) const {
    const ssize_t count = ::read(inotify_.get(), buffer.data(), buffer.size());
    if (count < 0)
        return std::unexpected(errno);
    const auto size = static_cast<std::size_t>(count);
    // With a kBufferSize buffer and a 16-byte header, kLongestEvent is 272, so a read of at most
    // 65264 bytes left room for any further event and means nothing more was queued.
    return ReadBatch{.events = parse_events(buffer.data(), size),
                     .bytes = size,
                     .emptied = size + kLongestEvent <= buffer.size()};
}

std::uint64_t InotifyInstance::queued_bytes() const {
    int queued = 0;
    // A failed ioctl and a negative count both read as nothing queued.
    if (::ioctl(inotify_.get(), FIONREAD, &queued) != 0 || queued < 0)
        return 0;
    return static_cast<std::uint64_t>(queued);
}

void InotifyInstance::wake() const {
    // Adds one to the eventfd's counter, so several wakes before a wait add up and are all taken
    // back by that wait's single read.
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
}

std::expected<Woken, int> InotifyInstance::wait(int timeout_ms,
                                                const util::UniqueFd& mounts) const {
    // The mount table tells by POLLPRI when a file system comes or goes.
    pollfd fds[3] = {{inotify_.get(), POLLIN, 0},
                     {wake_.get(), POLLIN, 0},
                     {mounts ? mounts.get() : -1, POLLPRI, 0}};
    // poll ignores a negative descriptor, so an invalid mount table only leaves its slot unused.
    if (::poll(fds, 3, timeout_ms) < 0)
        return std::unexpected(errno);
    // Any returned bits count, so an error reported on the mount table also reads as a change.
    Woken woken{.signalled = fds[1].revents != 0, .mounts_changed = fds[2].revents != 0};
    if (woken.signalled) {
        std::uint64_t count = 0;
        (void)!::read(wake_.get(), &count, sizeof count);
    }
    return woken;
}

util::UniqueFd open_mount_table() {
    return util::UniqueFd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
}

}  // namespace dovrel::watcher::detail
