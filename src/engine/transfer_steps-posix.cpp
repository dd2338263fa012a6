#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/path_pieces.hpp"
#include "engine/system_failure.hpp"
#include "engine/transfer_steps.hpp"
#include "util/unique_fd.hpp"

namespace dovrel::engine {
namespace {

// A name that this step gave a file and takes away again unless the step completes. It
// removes the name only while it still names that file, so a file that another program put
// there meanwhile is never touched.
class CreatedName {
  public:
    CreatedName(std::string path, int fd) : path_(std::move(path)) {
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            device_ = st.st_dev;
            inode_ = st.st_ino;
        }
    }
    CreatedName(const CreatedName&) = delete;
    CreatedName& operator=(const CreatedName&) = delete;
    ~CreatedName() {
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
// FIFO from blocking the open; it is left set, as the reads of a regular file, the only kind
// read, take no notice of it.
[[nodiscard]] std::expected<util::UniqueFd, std::error_code> open_source(
    const std::filesystem::path& source, struct stat& st) {
    util::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!in.valid())
        return failure(errno);
    if (::fstat(in.get(), &st) != 0)
        return failure(errno);
    if (S_ISDIR(st.st_mode))
        return failure(EISDIR);
    if (!S_ISREG(st.st_mode))
        return failure(EINVAL);
    return in;
}

[[nodiscard]] StepResult write_all(int out, const char* data, std::size_t size) {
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

// Copies the contents as long as the source was when it was opened (less when it shrinks
// meanwhile): a copy whose bytes are all there asks for no more.
[[nodiscard]] StepResult copy_contents(int in, int out, const struct stat& st) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t copied = 0;
    bool in_kernel = true;
    while (in_kernel) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
        if (n > 0) {
            copied += static_cast<std::uint64_t>(n);
            if (size > 0 && copied >= size)
                return {};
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
// time, and the flush to disk, which also reports a write error that was deferred.
[[nodiscard]] StepResult fill(int in, const struct stat& st, int out) {
    if (auto copied = copy_contents(in, out, st); !copied)
        return copied;
    if (::fchmod(out, st.st_mode & 0777) != 0) {
        // File systems without Unix permissions refuse; the copy is still whole.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOTSUP)
            return failure(errno);
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ::futimens(out, times);  // a time that cannot be kept is no reason to fail
    if (::fsync(out) != 0)
        return failure(errno);
    return {};
}

// The folder that holds `target`, for the temporaries: "." for a bare name.
std::optional<std::string> folder_of(const std::filesystem::path& target) {
    const auto folder = parent_of_file(target.native());
    if (!folder)
        return std::nullopt;
    return folder->empty() ? std::string(".") : std::string(*folder);
}

// True for the answers of an O_TMPFILE open on a file system (or a kernel) that has no
// unnamed temporaries.
bool no_unnamed_temporaries(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// An unnamed temporary file in `folder`, or the system's error.
[[nodiscard]] std::expected<util::UniqueFd, int> open_unnamed(const std::string& folder) {
    util::UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!fd)
        return std::unexpected(errno);
    return fd;
}

// Gives the unnamed file `fd` the name `path`, never replacing what is there (EEXIST).
// Through /proc, which needs no privilege; where /proc is missing, by AT_EMPTY_PATH.
int link_unnamed(int fd, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    const int error = errno;
    if (error != ENOENT)
        return error;
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    return errno == EEXIST ? EEXIST : error;
}

// A hidden name in `folder` that is free right now (a random one; nothing is reserved).
std::string hidden_name(const std::string& folder) {
    return join_name(folder, ".dovrel-copy-" + random_name_part());
}

// Links the unnamed file to a fresh hidden name in `folder`; its path, or the error.
[[nodiscard]] std::expected<std::string, int> link_hidden(int fd, const std::string& folder) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = hidden_name(folder);
        const int error = link_unnamed(fd, path);
        if (error == 0)
            return path;
        if (error != EEXIST)
            return std::unexpected(error);
    }
    return std::unexpected(EEXIST);
}

// The finished, flushed copy: its still open file and, when it was staged under a hidden
// name, that name (taken away again unless kept).
struct StagedCopy {
    util::UniqueFd file;
    std::unique_ptr<CreatedName> name;  // none for an unnamed temporary
    std::string path;
};

// Writes the whole copy of `in` into a temporary in `folder` and flushes it.
[[nodiscard]] std::expected<StagedCopy, std::error_code> stage_copy(int in, const struct stat& st,
                                                                    const std::string& folder,
                                                                    CopyStaging staging) {
    if (staging == CopyStaging::Unnamed) {
        auto unnamed = open_unnamed(folder);
        if (unnamed) {
            if (auto filled = fill(in, st, unnamed->get()); !filled)
                return std::unexpected(filled.error());
            return StagedCopy{std::move(*unnamed), nullptr, {}};
        }
        if (!no_unnamed_temporaries(unnamed.error()))
            return failure(unnamed.error());
    }
    std::string path = join_name(folder, ".dovrel-copy-XXXXXX");
    util::UniqueFd file(::mkostemp(path.data(), O_CLOEXEC));
    if (!file)
        return failure(errno);
    auto name = std::make_unique<CreatedName>(path, file.get());
    if (auto filled = fill(in, st, file.get()); !filled)
        return std::unexpected(filled.error());
    return StagedCopy{std::move(file), std::move(name), std::move(path)};
}

// Closes the staged copy, reporting a deferred error.
[[nodiscard]] StepResult close_staged(StagedCopy& staged) {
    if (const int error = staged.file.close_checked(); error != 0)
        return failure(error);
    return {};
}

// The whole copy of `source`, flushed, staged in the folder of `target`, which it is then to be
// named as: the opening that both copies share.
struct OpenedCopy {
    std::string folder;
    StagedCopy staged;
};
[[nodiscard]] std::expected<OpenedCopy, std::error_code> open_copy(
    const std::filesystem::path& source, const std::filesystem::path& target, CopyStaging staging) {
    if (has_nul(source) || has_nul(target))
        return failure(EINVAL);
    auto folder = folder_of(target);
    if (!folder)
        return failure(EINVAL);
    struct stat st {};
    const auto in = open_source(source, st);
    if (!in)
        return std::unexpected(in.error());
    auto staged = stage_copy(in->get(), st, *folder, staging);
    if (!staged)
        return std::unexpected(staged.error());
    return OpenedCopy{std::move(*folder), std::move(*staged)};
}

}  // namespace

StepResult flush_folder(const std::string& folder) {
    util::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return failure(errno);
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EOPNOTSUPP && errno != ENOTSUP)
        return failure(errno);
    return {};
}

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
                                  const std::filesystem::path& target, CopyStaging staging,
                                  FolderFlush flush) {
    auto opened = open_copy(source, target, staging);
    if (!opened)
        return std::unexpected(opened.error());
    const std::string& folder = opened->folder;
    StagedCopy* staged = &opened->staged;
    // The final name, taken away again when the copy cannot be made durable under it.
    std::optional<CreatedName> given;
    given.emplace(target.native(), staged->file.get());
    if (!staged->name) {
        if (const int error = link_unnamed(staged->file.get(), target.native()); error != 0)
            return failure(error);
        if (auto closed = close_staged(*staged); !closed)
            return closed;
    } else {
        if (auto closed = close_staged(*staged); !closed)
            return closed;
        if (auto moved = move_without_replacing(staged->path, target); !moved)
            return moved;
        staged->name->keep();
    }
    if (flush == FolderFlush::Now) {
        if (auto flushed = flush_folder(folder); !flushed)
            return flushed;
    }
    given->keep();
    return {};
}

StepResult copy_replacing(const std::filesystem::path& source, const std::filesystem::path& target,
                          CopyStaging staging) {
    auto opened = open_copy(source, target, staging);
    if (!opened)
        return std::unexpected(opened.error());
    const std::string& folder = opened->folder;
    StagedCopy* staged = &opened->staged;
    if (!staged->name) {
        // Only a name can be renamed onto the target; the copy gets one just before.
        auto hidden = link_hidden(staged->file.get(), folder);
        if (!hidden)
            return failure(hidden.error());
        staged->name = std::make_unique<CreatedName>(*hidden, staged->file.get());
        staged->path = std::move(*hidden);
    }
    if (auto closed = close_staged(*staged); !closed)
        return closed;
    if (::rename(staged->path.c_str(), target.c_str()) != 0)
        return failure(errno);
    staged->name->keep();
    return flush_folder(folder);
}

std::string random_name_part() {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        for (std::size_t i = 0; i < sizeof random; ++i)
            random[i] = static_cast<unsigned char>(now >> (8 * i));
    }
    std::string part;
    for (const unsigned char r : random)
        part += kChars[r % (sizeof kChars - 1)];
    return part;
}

}  // namespace dovrel::engine
