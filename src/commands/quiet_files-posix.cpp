#include <time.h>

#include "commands/quiet_files.hpp"
#include "util/file_time-posix.hpp"

namespace dovrel::commands {

std::expected<ChangeTimes, std::error_code> read_change_times(const std::filesystem::path& path) {
    // A name with a NUL byte in it names nothing (engine::read_status refuses it): cut at the
    // NUL it would name another.
    auto status = engine::read_status(path);
    if (!status)
        return std::unexpected(status.error());
    return change_times_of(*status);
}

ChangeTimes change_times_of(const engine::FileStatus& status) {
    const timespec modified{static_cast<time_t>(status.modified_seconds),
                            static_cast<long>(status.modified_nanoseconds)};
    const timespec changed{static_cast<time_t>(status.changed_seconds),
                           static_cast<long>(status.changed_nanoseconds)};
    return ChangeTimes{util::wall_time(modified), util::wall_time(changed)};
}

}  // namespace dovrel::commands
