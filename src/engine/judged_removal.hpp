#pragma once
// Removing a file only while it is the very file that a rule judged: the version whose
// status the conditions looked at (device, inode, size, modification time).
//
// Between the look and the removal another file may have been renamed over the name, or the
// file written to; an unlink by name would then remove what nobody judged. So the file is
// first taken from its name by a rename to a private name in the same folder, made without
// replacing anything (see Taking); what was taken is compared with the judged version, and only a
// match is removed. Anything else is put back under its name, again without replacing anything:
// when a new file has come to the name meanwhile, the one taken goes to the first free numbered
// name beside it ("name (1).ext"), and where none is free it stays under its private name.
// Either way both files are kept.
//
// The caller may be asked, once the file is taken and found to be the judged version, whether
// it may go (BeforeRemoval): the activity log writes a Delete's row there, so that a kill
// before the row leaves the file under its private name with no row, and a kill after it
// leaves it there with its row, never whole under its own name with a row saying it is gone.
//
// A process killed between the take and the removal leaves the file whole under its private
// name: a hidden name made of kRemovalPrefix, six random characters (the first three may be
// the back end's mark, below), a hyphen and the file's
// own name (the name left out where the whole would be too long), in the file's own folder,
// where the user finds it by its name. The engine never acts on such a name
// (is_removal_name), so no rule moves or deletes it.
//
// Blocking calls on the calling thread; safe from any thread. Nothing is locked.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/file_status.hpp"

namespace dovrel::engine {

inline constexpr std::string_view kRemovalPrefix = ".dovrel-delete-";

// Why the file was not removed.
struct RemovalRefused {
    enum class Kind {
        // The file could not be taken or removed (gone already, a folder at its name, no
        // permission on the folder): `code` is the system's error. Nothing was changed.
        System,
        // What stood at the name was not the judged version; it is now at `kept_at`: its own
        // name, or the numbered or private name that it had to take.
        Changed,
        // The caller's BeforeRemoval answered no; the file is back at `kept_at`, as for
        // Changed.
        Withheld,
    };
    Kind kind = Kind::System;
    std::error_code code;
    std::filesystem::path kept_at;
};

// How the file is taken from its name to its private name.
enum class Taking {
    // renameat2 with RENAME_NOREPLACE; where the file system does not know that flag (EINVAL,
    // ENOSYS: NFS, some FUSE), PlainRename.
    NoReplace,
    // A plain rename to a private name that an lstat has just found free. Never a hard link
    // and an unlink by name: a file renamed over the name between those two would be
    // destroyed, while a rename moves whatever stands at the name and destroys nothing there.
    // The private name is random, so nothing else comes to it between the look and the rename.
    PlainRename,
};

// Asked once the file is under its private name and found to be the judged version, just
// before it is removed; false keeps it.
using BeforeRemoval = std::function<bool()>;

// The random part of a private name: kRemovalRandomSize characters, of which the first
// kRemovalMarkSize may be a back end's mark, the same for every private name it makes. Putting
// back what a kill cut off (cut_off_removal.hpp) passes over the names with its own back end's
// mark: those are its own deletes in hand, taken a moment ago and about to be removed, not cut
// off.
inline constexpr std::size_t kRemovalRandomSize = 6;
inline constexpr std::size_t kRemovalMarkSize = 3;

// A mark for a back end, chosen at random.
[[nodiscard]] std::string new_removal_mark();

// True for a private name (is_removal_name) whose random part begins with `mark`.
bool has_removal_mark(std::string_view name, std::string_view mark);

struct RemovalOptions {
    Taking taking = Taking::NoReplace;
    // When set, asked just before the removal (see BeforeRemoval).
    BeforeRemoval before = {};
    // The back end's mark (kRemovalMarkSize characters) for the private name; empty for none.
    std::string_view mark = {};
};

// Removes the file at `path` when it is the version `judged`; never a folder (EISDIR).
[[nodiscard]] std::expected<void, RemovalRefused> remove_judged_file(
    const std::filesystem::path& path, const FileStatus& judged,
    const RemovalOptions& options = {});

// Gives the file at `taken` (a private name) back the name `path`, or, where that is taken,
// the first free numbered name beside it, never replacing anything; where neither can be had
// it stays where it is. Answers where it is now.
std::filesystem::path put_back(const std::filesystem::path& taken,
                               const std::filesystem::path& path);

// The file's own name within the private name `name` that remove_judged_file gave it; none
// when `name` is no such name or left the own name out.
std::optional<std::string_view> own_name_of_removal(std::string_view name);

// The text of the refusal as the activity log records it: the system's error text, or "Not
// deleted: the file changed after it was checked", with "; it is kept as " and the quoted
// path added when it no longer has its own name `path`.
std::string removal_refused_text(const RemovalRefused& refused, const std::filesystem::path& path);

// True for a file name that remove_judged_file gives a file while it takes it away.
inline bool is_removal_name(std::string_view name) {
    return name.starts_with(kRemovalPrefix);
}

}  // namespace dovrel::engine
