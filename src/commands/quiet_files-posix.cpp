#include <sys/stat.h>

#include <cerrno>

#include "commands/quiet_files.hpp"
#include "engine/path_pieces.hpp"
#include "engine/system_failure.hpp"
#include "util/file_time-posix.hpp"

namespace dovrel::commands {

std::expected<ChangeTimes, std::error_code> read_change_times(const std::filesystem::path& path) {
    if (engine::has_nul(path))
        return engine::failure(EINVAL);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return engine::failure(errno);
    return ChangeTimes{util::wall_time(status.st_mtim), util::wall_time(status.st_ctim)};
}

}  // namespace dovrel::commands
