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

// The version of the file the mark names, as one line of text; nullopt when it has none.
std::optional<std::string> version_of(const fs::path& file) {
    struct stat there {};
    if (::stat(file.c_str(), &there) != 0 || !S_ISREG(there.st_mode))
        return std::nullopt;
    char text[kMarkMax];
    std::snprintf(text, sizeof text, "dovrel clean end %llu %llu %lld %lld.%09ld\n",
                  static_cast<unsigned long long>(there.st_dev),
                  static_cast<unsigned long long>(there.st_ino),
                  static_cast<long long>(there.st_size),
                  static_cast<long long>(there.st_mtim.tv_sec), there.st_mtim.tv_nsec);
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
    std::string text(kMarkMax, '\0');
    std::size_t have = 0;
    while (have < text.size()) {
        const ssize_t got = ::read(file.get(), text.data() + have, text.size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    text.resize(have);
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

bool take_clean_end_mark(const fs::path& data_dir, const fs::path& database) {
    const fs::path mark = data_dir / kCleanEndFileName;
    // A mark cut off while it was written never took its name; its remains go.
    (void)::unlink((mark.native() + std::string(kPendingSuffix)).c_str());
    const auto marked = read_mark(mark);
    if (!marked)
        return false;
    const bool clean = !write_under_way(database) && version_of(database) == marked;
    // Gone for good before the first write, so that a kill from here on finds no mark.
    if (::unlink(mark.c_str()) != 0 || !sync_folder(data_dir))
        return false;
    return clean;
}

void write_clean_end_mark(const fs::path& data_dir, const fs::path& database) {
    if (write_under_way(database))
        return;
    const auto version = version_of(database);
    if (!version)
        return;
    const fs::path mark = data_dir / kCleanEndFileName;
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

}  // namespace dovrel::storage
