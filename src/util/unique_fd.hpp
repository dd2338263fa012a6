#pragma once
// UniqueFd: the one owner of a POSIX file descriptor. Closes it when destroyed; moves hand
// ownership over. Not thread-safe: one owner, one thread at a time, like the descriptor.

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace dovrel::util {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }

    // Gives the descriptor up without closing it.
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }

    // Closes the descriptor held now (if any) and takes `fd`.
    void reset(int fd = -1) {
        const int old = std::exchange(fd_, fd);
        if (old >= 0)
            ::close(old);
    }

    // Closes now and reports the error that a deferred write may still raise (0 when none).
    [[nodiscard]] int close_checked() {
        const int fd = std::exchange(fd_, -1);
        if (fd < 0)
            return 0;
        return ::close(fd) == 0 ? 0 : errno;
    }

  private:
    int fd_ = -1;
};

}  // namespace dovrel::util
