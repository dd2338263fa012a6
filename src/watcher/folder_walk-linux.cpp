/*
 * Lists one folder through a descriptor opened without following links, reading each entry with
 * readdir. fstatat reads an entry's status only when its type is unknown, or when times are asked
 * for an entry that is not a folder. A failure to open the folder or wrap its descriptor returns
 * errno. An entry whose status read fails is kept with no time, and one of unknown type is then
 * kept as not a folder.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "util/file_time-posix.hpp"
#include "util/unique_fd.hpp"
#include "watcher/folder_walk.hpp"

namespace dovrel::watcher::detail {

std::expected<std::vector<FolderEntry>, int> list_folder_entries(const std::string& folder,
                                                                 bool with_times) {
    util::UniqueFd fd(
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    if (!fd && errno == ELOOP)  // the top of a watch may be a link to a folder
        fd.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return std::unexpected(errno);
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr)
        return std::unexpected(errno);
    (void)fd.release();  // closedir closes it
    std::vector<FolderEntry> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat status {};
        const bool need_status =
            entry->d_type == DT_UNKNOWN || (with_times && entry->d_type != DT_DIR);
        // The status is read relative to the listed folder's descriptor without following links,
        // so a link's own type and ctime are read.
        const bool have_status = need_status && ::fstatat(::dirfd(dir), entry->d_name, &status,
                                                          AT_SYMLINK_NOFOLLOW) == 0;
        FolderEntry listed{std::string(name),
                           entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && have_status &&
                                                       S_ISDIR(status.st_mode))};
        if (have_status)
            listed.status_changed = util::wall_time(status.st_ctim);
        entries.push_back(std::move(listed));
    }
    ::closedir(dir);
    return entries;
}

}  // namespace dovrel::watcher::detail
