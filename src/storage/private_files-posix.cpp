/*
 * Makes the data folder and database files with owner-only modes, and at start takes group and
 * others' rights from ones that already exist. New folders are made with mkdir at 0700 after their
 * parents; new files with an exclusive create, so anything already there stays untouched.
 * keep_private checks each path's type and owner before any chmod.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "storage/private_files.hpp"
#include "util/unique_fd.hpp"

namespace dovrel::storage {
namespace {

constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kPrivateFile = 0600;
// Masks group and others' bits: a mode of 0644 gives 044, nonzero, so it is reset.
constexpr mode_t kOthersRights = 077;

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// Takes the group's and others' rights from what is at `path` when it is the user's (`user`,
// this process's effective id), of `type`, and has any.
void take_others_rights(const std::filesystem::path& path, mode_t type, mode_t mode, uid_t user) {
    struct stat there {};
    // Missing paths, other types, other owners or already private modes are skipped; chmod's
    // result is ignored, so a refusal never fails a start.
    if (::stat(path.c_str(), &there) != 0 || (there.st_mode & S_IFMT) != type ||
        there.st_uid != user || (there.st_mode & kOthersRights) == 0)
        return;
    (void)::chmod(path.c_str(), mode);
}

}  // namespace

std::expected<void, std::error_code> make_private_folder(const std::filesystem::path& path) {
    std::error_code ec;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
        return std::unexpected(ec);
    if (::mkdir(path.c_str(), kPrivateFolder) != 0)
        return std::unexpected(last_error());
    return {};
}

std::expected<void, std::error_code> make_private_file(const std::filesystem::path& path) {
    const util::UniqueFd made(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kPrivateFile));
    // EEXIST means something is already at the path, which counts as success; `made` closes any
    // new descriptor on return.
    if (!made && errno != EEXIST)
        return std::unexpected(last_error());
    return {};
}

void keep_private(const std::filesystem::path& data_dir, const std::vector<std::string>& names) {
    const uid_t user = ::geteuid();
    take_others_rights(data_dir, S_IFDIR, kPrivateFolder, user);
    for (const std::string& name : names)
        take_others_rights(data_dir / name, S_IFREG, kPrivateFile, user);
}

}  // namespace dovrel::storage
