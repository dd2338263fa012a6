#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "commands/quiet_files.hpp"
#include "util/file_time-posix.hpp"

namespace dovrel::commands {

std::expected<ChangeTimes, std::error_code> read_change_times(const std::filesystem::path& path) {
    // A name with a NUL byte in it names nothing; cut at the NUL it would name another.
    if (path.native().find('\0') != std::string::npos)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::unexpected(std::error_code(errno, std::generic_category()));
    return ChangeTimes{util::wall_time(status.st_mtim), util::wall_time(status.st_ctim)};
}

}  // namespace dovrel::commands
