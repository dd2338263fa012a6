#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "storage/clean_end.hpp"
#include "util/unique_fd.hpp"

namespace dovrel::storage {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPendingSuffix = ".new";
constexpr std::array<std::string_view, 2> kWriteUnderWay = {"-journal", "-wal"};
constexpr std::size_t kMarkMax = 256;

// Where SQLite's header keeps the file change counter, which every write transaction in the
// rollback journal bumps, in the page it writes and flushes with the commit.
constexpr off_t kChangeCounterOffset = 24;

// The version of the file the mark names, as one line of text; nullopt when it has none. Its
// time and size tell of a write by any program; the change counter, of every commit through
// SQLite, even one that left the time and size as they were or whose new time a power cut
// took back (a commit flushes the file's data, not its time).
std::optional<std::string> version_of(const fs::path& file) {
    const util::UniqueFd opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat there {};
    if (!opened || ::fstat(opened.get(), &there) != 0 || !S_ISREG(there.st_mode))
        return std::nullopt;
    unsigned char counter[4] = {};
    const bool counted =
        ::pread(opened.get(), counter, sizeof counter, kChangeCounterOffset) == sizeof counter;
    char text[kMarkMax];
    std::snprintf(
        text, sizeof text, "dovrel clean end %llu %llu %lld %lld.%09ld %s%02x%02x%02x%02x\n",
        static_cast<unsigned long long>(there.st_dev),
        static_cast<unsigned long long>(there.st_ino), static_cast<long long>(there.st_size),
        static_cast<long long>(there.st_mtim.tv_sec), there.st_mtim.tv_nsec, counted ? "" : "-",
        counter[0], counter[1], counter[2], counter[3]);
    return std::string(text);
}

bool write_under_way(const fs::path& database) {
    for (const std::string_view suffix : kWriteUnderWay) {
        struct stat there {};
        if (::lstat((database.native() + std::string(suffix)).c_str(), &there) == 0)
            return true;
    }
    return false;
}

std::optional<std::string> read_mark(const fs::path& mark) {
    const util::UniqueFd file(::open(mark.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file)
        return std::nullopt;
    // One read takes a whole mark; more than a mark's length is no mark.
    std::string text(kMarkMax, '\0');
    ssize_t got = -1;
    do {
        got = ::read(file.get(), text.data(), text.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0 || static_cast<std::size_t>(got) == text.size())
        return std::nullopt;
    text.resize(static_cast<std::size_t>(got));
    return text;
}

bool sync_folder(const fs::path& folder) {
    const util::UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return opened && ::fsync(opened.get()) == 0;
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t put = ::write(fd, text.data(), text.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

}  // namespace

bool ended_cleanly(const fs::path& data_dir, const fs::path& database) {
    const auto marked = read_mark(data_dir / kCleanEndFileName);
    return marked && !write_under_way(database) && version_of(database) == marked;
}

void write_clean_end_mark(const fs::path& data_dir, const fs::path& database) {
    if (write_under_way(database))
        return;
    const auto version = version_of(database);
    if (!version)
        return;
    const fs::path mark = data_dir / kCleanEndFileName;
    // Said already: a run that wrote nothing leaves the file as the last end marked it.
    if (read_mark(mark) == version)
        return;
    const std::string pending = mark.native() + std::string(kPendingSuffix);
    bool written = false;
    {
        const util::UniqueFd file(
            ::open(pending.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        written = file && write_all(file.get(), *version) && ::fsync(file.get()) == 0;
    }
    if (!written || ::rename(pending.c_str(), mark.c_str()) != 0) {
        (void)::unlink(pending.c_str());
        return;
    }
    (void)sync_folder(data_dir);
}

bool remove_clean_end_mark(const fs::path& data_dir) {
    const fs::path mark = data_dir / kCleanEndFileName;
    if (::unlink(mark.c_str()) != 0)
        return errno == ENOENT;
    return sync_folder(data_dir);
}

}  // namespace dovrel::storage
