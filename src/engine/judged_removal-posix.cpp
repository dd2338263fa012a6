#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

#include "engine/judged_removal.hpp"
#include "engine/path_pieces.hpp"
#include "engine/transfer.hpp"
#include "engine/transfer_steps.hpp"
#include "util/os_error.hpp"
#include "util/quoted.hpp"

namespace dovrel::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kChangedText = "Not deleted: the file changed after it was checked";
constexpr std::string_view kWithheldText = "Not deleted";

// How many private names are tried before the take gives up; each is random, so a clash is
// already rare.
constexpr int kNameAttempts = 100;

std::unexpected<RemovalRefused> system_failure(int code) {
    return std::unexpected(RemovalRefused{
        RemovalRefused::Kind::System, std::error_code(code, std::generic_category()), {}});
}

// A private name for `name` in `folder`, with `mark` (or none); free or not is for the rename
// to find out.
fs::path private_name(std::string_view folder, std::string_view name, std::string_view mark) {
    std::string random = random_name_part();
    random.replace(0, std::min(mark.size(), kRemovalMarkSize), mark.substr(0, kRemovalMarkSize));
    std::string hidden = std::string(kRemovalPrefix) + random;
    // The file's own name, so that a file left here by a hard kill is known by it.
    if (hidden.size() + 1 + name.size() <= NAME_MAX) {
        hidden += '-';
        hidden += name;
    }
    return fs::path(join_name(folder, hidden));
}

// Takes the file at `path` to a private name beside it; that name, or the system's error.
std::expected<fs::path, int> take(const fs::path& path, Taking taking, std::string_view mark) {
    const auto name = file_name(path.native());
    const auto folder = parent_of_file(path.native());
    if (!name || !folder)
        return std::unexpected(EINVAL);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        fs::path hidden = private_name(*folder, *name, mark);
        if (taking == Taking::NoReplace) {
            if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, hidden.c_str(), RENAME_NOREPLACE) ==
                0)
                return hidden;
            const int error = errno;
            if (error == EEXIST)
                continue;
            // The source is no folder, so EINVAL here says the flag is unknown.
            if (error != EINVAL && error != ENOSYS)
                return std::unexpected(error);
            taking = Taking::PlainRename;
        }
        struct stat there {};
        if (::lstat(hidden.c_str(), &there) == 0)
            continue;
        if (errno != ENOENT)
            return std::unexpected(errno);
        if (::rename(path.c_str(), hidden.c_str()) != 0)
            return std::unexpected(errno);
        return hidden;
    }
    return std::unexpected(EEXIST);
}

}  // namespace

std::string new_removal_mark() {
    return random_name_part().substr(0, kRemovalMarkSize);
}

bool has_removal_mark(std::string_view name, std::string_view mark) {
    return is_removal_name(name) && mark.size() == kRemovalMarkSize &&
           name.substr(kRemovalPrefix.size()).starts_with(mark);
}

std::expected<void, RemovalRefused> remove_judged_file(const fs::path& path,
                                                       const FileStatus& judged,
                                                       const RemovalOptions& options) {
    if (has_nul(path))
        return system_failure(EINVAL);
    // A folder is never the user's file, and is not even taken away for a moment (its watches
    // would follow it).
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0)
        return system_failure(errno);
    if (S_ISDIR(own.st_mode))
        return system_failure(EISDIR);
    const auto taken = take(path, options.taking, options.mark);
    if (!taken)
        return system_failure(taken.error());
    // Links are followed, as in the judging: a link is removed when it still leads to the
    // judged file.
    const auto found = read_status(*taken);
    if (!found || !same_version(*found, judged)) {
        return std::unexpected(
            RemovalRefused{RemovalRefused::Kind::Changed, {}, put_back(*taken, path)});
    }
    if (options.before && !options.before()) {
        return std::unexpected(
            RemovalRefused{RemovalRefused::Kind::Withheld, {}, put_back(*taken, path)});
    }
    if (::unlink(taken->c_str()) != 0) {
        const int error = errno;
        (void)put_back(*taken, path);
        return system_failure(error);
    }
    return {};
}

fs::path put_back(const fs::path& taken, const fs::path& path) {
    const auto back = move_without_replacing(taken, path);
    if (back)
        return path;
    if (back.error().value() != EEXIST)
        return taken;
    for (unsigned n = 1; n <= kMaxUniqueNumber; ++n) {
        auto candidate = numbered_name(path, n);
        if (!candidate)
            break;
        const auto moved = move_without_replacing(taken, *candidate);
        if (moved)
            return std::move(*candidate);
        if (moved.error().value() != EEXIST)
            break;
    }
    return taken;
}

std::optional<std::string_view> own_name_of_removal(std::string_view name) {
    if (!is_removal_name(name))
        return std::nullopt;
    name.remove_prefix(kRemovalPrefix.size());
    constexpr std::size_t random_part = kRemovalRandomSize;
    if (name.size() <= random_part + 1 || name[random_part] != '-')
        return std::nullopt;
    name.remove_prefix(random_part + 1);
    return name;
}

std::string removal_refused_text(const RemovalRefused& refused, const fs::path& path) {
    if (refused.kind == RemovalRefused::Kind::System)
        return util::os_error_text(refused.code);
    // A withheld removal has its caller's own reason; this says only what became of the file.
    std::string text(refused.kind == RemovalRefused::Kind::Changed ? kChangedText : kWithheldText);
    if (refused.kept_at != path) {
        text += "; it is kept as ";
        text += util::quoted(refused.kept_at.native());
    }
    return text;
}

}  // namespace dovrel::engine
