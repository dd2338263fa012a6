/*
 * Matches names against the download companion suffixes in both directions: from a companion's
 * name back to its file's name, and from a file to a companion on disk.
 */
#include "watcher/download_companion.hpp"

#include <string>
#include <system_error>

namespace dovrel::watcher {

std::optional<std::string_view> companion_for(std::string_view name) {
    for (const auto& companion : kDownloadCompanions) {
        // The strict length test keeps a bare suffix from matching: ".part" gives nothing,
        // "a.iso.part" gives "a.iso".
        if (name.size() > companion.suffix.size() && name.ends_with(companion.suffix))
            return name.substr(0, name.size() - companion.suffix.size());
    }
    return std::nullopt;
}

bool has_download_companion(const std::filesystem::path& file) {
    for (const auto& companion : kDownloadCompanions) {
        std::error_code unreadable;
        const auto status = std::filesystem::symlink_status(
            std::filesystem::path(file.native() + std::string(companion.suffix)), unreadable);
        // A companion whose status cannot be read counts as absent, and the next suffix is tried;
        // a dangling link still counts, as the link is not followed.
        if (!unreadable && std::filesystem::exists(status))
            return true;
    }
    return false;
}

}  // namespace dovrel::watcher
