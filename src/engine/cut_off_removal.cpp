#include "engine/cut_off_removal.hpp"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <system_error>

#include "engine/judged_removal.hpp"
#include "engine/process_file.hpp"
#include "storage/activity_write.hpp"
#include "storage/removal_rows.hpp"
#include "util/quoted.hpp"

namespace dovrel::engine {
namespace {

namespace fs = std::filesystem;

// The private names under `folder`, found by name alone; sub-folders are walked, links not.
std::vector<fs::path> private_names_under(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (!is_removal_name(name))
            continue;
        std::error_code type_ec;
        if (it->is_symlink(type_ec) || !it->is_directory(type_ec))
            found.push_back(it->path());
        if (it->is_directory(type_ec))
            it.disable_recursion_pending();
    }
    return found;
}

// When the file was taken to its private name: the last change of what stands there (a rename
// is one), cut to the 100 nanoseconds that stored times keep, so that its row, written after
// the take, is never found earlier. None when it can no longer be looked at.
std::optional<model::DateTime> taken_at(const fs::path& hidden) {
    struct stat there {};
    if (::lstat(hidden.c_str(), &there) != 0)
        return std::nullopt;
    const auto nanos = static_cast<std::uint32_t>(there.st_ctim.tv_nsec);
    return model::DateTime{there.st_ctim.tv_sec, nanos - nanos % 100};
}

}  // namespace

std::vector<PutBackFile> put_back_cut_off_removals(const storage::DbPool& pool,
                                                   const fs::path& folder,
                                                   std::string_view own_mark,
                                                   const util::Log& log) {
    std::vector<PutBackFile> put_back_files;
    for (const fs::path& hidden : private_names_under(folder)) {
        const std::string name = hidden.filename().native();  // the own name is a view into it
        const auto own = own_name_of_removal(name);
        if (!own || has_removal_mark(name, own_mark))
            continue;
        const fs::path home = hidden.parent_path() / std::string(*own);
        const auto since = taken_at(hidden);
        if (!since)
            continue;
        const auto row = storage::find_delete_logged_done(pool, home.native(), *since);
        if (!row)
            continue;
        if (*row && !storage::correct_activity(pool, **row, storage::ActivityResult::Error,
                                               kCutOffDeleteText))
            continue;
        const fs::path now = put_back(hidden, home);
        if (now == hidden)
            continue;
        std::string line =
            "Put back " + util::quoted(home.native()) + " that the program stopped deleting";
        if (now != home) {
            line += ", as " + util::quoted(now.native());
            if (*row)
                (void)storage::correct_activity(pool, **row, storage::ActivityResult::Error,
                                                std::string(kCutOffDeleteText) +
                                                    "; it is kept as " +
                                                    util::quoted(now.native()));
        }
        log.warn(kEngineTarget, line);
        put_back_files.push_back({hidden, now});
    }
    return put_back_files;
}

}  // namespace dovrel::engine
