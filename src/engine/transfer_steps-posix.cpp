#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/path_pieces.hpp"
#include "engine/transfer_steps.hpp"

namespace dovrel::engine {
namespace {

std::unexpected<std::error_code> failure(int code) {
    return std::unexpected(std::error_code(code, std::generic_category()));
}

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports the error that a deferred write may still raise.
    int close_checked() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

// A file that this step created and removes again unless the step completes. It removes
// the name only while it still names the file it created.
class CreatedFile {
  public:
    CreatedFile(std::string path, int fd) : path_(std::move(path)) {
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            device_ = st.st_dev;
            inode_ = st.st_ino;
        }
    }
    CreatedFile(const CreatedFile&) = delete;
    CreatedFile& operator=(const CreatedFile&) = delete;
    ~CreatedFile() {
        if (!armed_)
            return;
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
            ::unlink(path_.c_str());
    }
    void keep() { armed_ = false; }

  private:
    std::string path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool armed_ = true;
};

// Opens the source for copying and checks that it is a regular file. O_NONBLOCK keeps a
// FIFO from blocking the open; it changes nothing for a regular file.
std::expected<Fd, std::error_code> open_source(const std::filesystem::path& source,
                                               struct stat& st) {
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!in.valid())
        return failure(errno);
    if (::fstat(in.get(), &st) != 0)
        return failure(errno);
    if (S_ISDIR(st.st_mode))
        return failure(EISDIR);
    if (!S_ISREG(st.st_mode))
        return failure(EINVAL);
    const int flags = ::fcntl(in.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK);
    return in;
}

StepResult write_all(int out, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(out, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failure(errno);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

StepResult copy_contents(int in, int out, const struct stat& st) {
    std::uint64_t copied = 0;
    bool in_kernel = true;
    while (in_kernel) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
        if (n > 0) {
            copied += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0) {
            // Some file systems answer 0 at once instead of refusing; copy by hand then.
            if (copied == 0 && st.st_size > 0) {
                in_kernel = false;
                continue;
            }
            return {};
        }
        if (errno == EINTR)
            continue;
        const bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
                                 errno == EINVAL || errno == EPERM || errno == ETXTBSY;
        if (copied != 0 || !unsupported)
            return failure(errno);
        in_kernel = false;
    }
    std::vector<char> buffer(std::size_t{1} << 17);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failure(errno);
        }
        if (n == 0)
            return {};
        if (auto written = write_all(out, buffer.data(), static_cast<std::size_t>(n)); !written)
            return written;
    }
}

// Everything after the creation of the new file: contents, permission bits, modification
// time, and the close that may report a deferred write error.
StepResult fill(int in, const struct stat& st, Fd& out) {
    if (auto copied = copy_contents(in, out.get(), st); !copied)
        return copied;
    if (::fchmod(out.get(), st.st_mode & 0777) != 0) {
        // File systems without Unix permissions refuse; the copy is still whole.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOTSUP)
            return failure(errno);
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ::futimens(out.get(), times);  // a time that cannot be kept is no reason to fail
    if (const int error = out.close_checked(); error != 0)
        return failure(error);
    return {};
}

}  // namespace

StepResult move_without_replacing(const std::filesystem::path& source,
                                  const std::filesystem::path& target) {
    if (has_nul(source) || has_nul(target))
        return failure(EINVAL);
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    const int rename_error = errno;
    // EINVAL also has other causes (a folder into itself), so the link's answer counts only
    // when it succeeds or says the name is taken; otherwise the rename's error stands.
    if (rename_error != EINVAL && rename_error != ENOSYS)
        return failure(rename_error);
    auto linked = move_by_link(source, target);
    if (linked || linked.error().value() == EEXIST)
        return linked;
    return failure(rename_error);
}

StepResult move_by_link(const std::filesystem::path& source, const std::filesystem::path& target) {
    if (has_nul(source) || has_nul(target))
        return failure(EINVAL);
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), 0) != 0)
        return failure(errno);
    if (::unlink(source.c_str()) != 0) {
        const int error = errno;
        ::unlink(target.c_str());  // the second name of the same file, made just now
        return failure(error);
    }
    return {};
}

StepResult move_replacing(const std::filesystem::path& source,
                          const std::filesystem::path& target) {
    if (has_nul(source) || has_nul(target))
        return failure(EINVAL);
    if (::rename(source.c_str(), target.c_str()) != 0)
        return failure(errno);
    return {};
}

StepResult copy_without_replacing(const std::filesystem::path& source,
                                  const std::filesystem::path& target) {
    if (has_nul(source) || has_nul(target))
        return failure(EINVAL);
    struct stat st {};
    const auto in = open_source(source, st);
    if (!in)
        return std::unexpected(in.error());
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
    if (!out.valid())
        return failure(errno);
    CreatedFile created(target.native(), out.get());
    if (auto filled = fill(in->get(), st, out); !filled)
        return filled;
    created.keep();
    return {};
}

StepResult copy_replacing(const std::filesystem::path& source,
                          const std::filesystem::path& target) {
    if (has_nul(source) || has_nul(target))
        return failure(EINVAL);
    const auto folder = parent_of_file(target.native());
    if (!folder)
        return failure(EINVAL);
    struct stat st {};
    const auto in = open_source(source, st);
    if (!in)
        return std::unexpected(in.error());
    std::string temporary = join_name(*folder, ".dovrel-copy-XXXXXX");
    Fd out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!out.valid())
        return failure(errno);
    CreatedFile created(temporary, out.get());
    if (auto filled = fill(in->get(), st, out); !filled)
        return filled;
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return failure(errno);
    created.keep();
    return {};
}

}  // namespace dovrel::engine
