#pragma once
// A download in progress beside the file it is for. Some browsers first make the file under
// its final name, empty, write the data to a companion ("NAME.part") and rename the companion
// over the file when the download is done; a file with such a companion is not whole yet.
//
// Threading contract: none; the functions look at the file system on the calling thread.

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace dovrel::watcher {

struct DownloadCompanion {
    std::string_view suffix;
    std::string_view written_by;
};

// The one list of companions: the name of the file followed by the suffix.
inline constexpr std::array kDownloadCompanions{
    DownloadCompanion{".part", "Firefox (and the browsers built on it)"},
    DownloadCompanion{".crdownload", "Chrome, Chromium, Edge and the browsers built on them"},
};

// The name of the file that `name` is the download companion of, if it is one.
[[nodiscard]] std::optional<std::string_view> companion_for(std::string_view name);

// Whether a download companion of `file` is there beside it (a link not followed).
[[nodiscard]] bool has_download_companion(const std::filesystem::path& file);

}  // namespace dovrel::watcher
