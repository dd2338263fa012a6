#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "watcher/download_companion.hpp"
#include "watcher/event_decision.hpp"

namespace dovrel::watcher::detail {

namespace {

using Clock = std::chrono::steady_clock;
using Actions = std::vector<EventAction>;

// What the handling of one event knows and updates.
struct Context {
    const WatchTable& watches;
    FileStates& files;
    Clock::time_point now;
    const LookUpEntry& look_up;
};

// True for the name under which the system reports an unnamed temporary (O_TMPFILE) of a
// folder: "#" and the file's inode number, with nothing at that name in the folder.
bool names_unnamed_temporary(std::string_view name, const std::string& path,
                             const LookUpEntry& look_up) {
    if (name.size() < 2 || name.front() != '#' ||
        name.find_first_not_of("0123456789", 1) != std::string_view::npos)
        return false;
    return look_up(path).found == EntryStatus::Found::Missing;
}

Actions on_created(const Context& at, const FileKey& key, const std::string& path, bool is_folder) {
    at.files.arrived(key);  // a file found by a walk is now seen being made
    if (is_folder)
        return {Emit{ChangeKind::Create, {path}}, WalkNewFolder{path}};
    // A link, a second name of an existing file, an unnamed temporary given its name, or
    // anything but a regular file is complete as it appears; a new regular file is reported
    // once it is quiet after its writer's close.
    const EntryStatus status = at.look_up(path);
    if (status.found == EntryStatus::Found::There &&
        (!status.regular || status.links > 1 ||
         at.files.take_unnamed(FileKey{key.first, "#" + std::to_string(status.inode)})))
        return {Emit{ChangeKind::Create, {path}}};
    at.files.created(key);
    return {};
}

// A name that went from folder watch `wd`: when it was the download companion of a file held
// for it, that file is now quiet (a cancelled download leaves its placeholder).
void name_gone(const Context& at, int wd, const std::string& name) {
    if (const auto of = companion_for(name))
        at.files.companion_gone(FileKey{wd, std::string(*of)}, at.now);
}

Actions on_moved_in(const Context& at, const FileKey& key, const std::string& path,
                    bool is_folder) {
    at.files.arrived(key);
    if (is_folder)
        return {Emit{ChangeKind::Create, {path}}, WalkNewFolder{path}};
    return {Emit{ChangeKind::Create, {path}}};
}

Actions on_moved_out(const Context& at, const RawEvent& from) {
    const Watch* watch = at.watches.find(from.wd);
    if (watch == nullptr)
        return {};
    const std::string path = join(watch->path, from.name);
    name_gone(at, from.wd, from.name);
    Actions actions;
    if (at.files.removed(FileKey{from.wd, from.name}))
        actions.emplace_back(Emit{ChangeKind::Remove, {path}});
    if ((from.mask & IN_ISDIR) != 0)
        actions.emplace_back(RemoveTree{path});
    return actions;
}

Actions on_renamed(const Context& at, const RawEvent& from, const RawEvent& to) {
    const Watch* from_watch = at.watches.find(from.wd);
    const Watch* to_watch = at.watches.find(to.wd);
    const bool is_folder = (from.mask & IN_ISDIR) != 0;
    if (from_watch == nullptr) {
        if (to_watch == nullptr)
            return {};
        return on_moved_in(at, FileKey{to.wd, to.name}, join(to_watch->path, to.name), is_folder);
    }
    if (to_watch == nullptr)
        return on_moved_out(at, from);
    const std::string old_path = join(from_watch->path, from.name);
    const std::string new_path = join(to_watch->path, to.name);
    name_gone(at, from.wd, from.name);
    const auto report =
        at.files.renamed(FileKey{from.wd, from.name}, FileKey{to.wd, to.name}, at.now);
    Actions actions;
    if (is_folder)
        actions.emplace_back(RenameTree{old_path, new_path});
    if (report == RenameReport::Later)
        return actions;
    if (report == RenameReport::AsCreated) {
        actions.emplace_back(Emit{ChangeKind::Create, {new_path}});
    } else if (from.wd == to.wd) {
        // The old name follows once quiet, from FileStates.
        actions.emplace_back(Emit{ChangeKind::Modify, {new_path}});
    } else {
        actions.emplace_back(Emit{ChangeKind::Remove, {old_path}});
        actions.emplace_back(Emit{ChangeKind::Create, {new_path}});
    }
    return actions;
}

// A file watched by itself: its events carry no name.
Actions on_file_root(const Context& at, int wd, const std::string& path, std::uint32_t mask) {
    if (at.watches.folder_holds(path))
        return {};  // its folder's watch reports it already
    const FileKey key{wd, {}};
    if ((mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
        at.files.forget(key);
        return {Emit{ChangeKind::Remove, {path}}, DropWatch{wd}};
    }
    if ((mask & IN_MODIFY) != 0)
        at.files.written(key);
    // Removing the file changes its link count first; that is part of the removal.
    if ((mask & IN_ATTRIB) != 0 && at.look_up(path).found == EntryStatus::Found::There)
        at.files.attributes(key, at.now);
    if ((mask & IN_CLOSE_WRITE) != 0)
        at.files.closed(key, at.now);
    return {};
}

Actions on_event(const Context& at, const RawEvent& event) {
    if ((event.mask & IN_Q_OVERFLOW) != 0)
        return {RecoverLost{}};
    const Watch* found = at.watches.find(event.wd);
    if (found == nullptr)
        return {};
    if ((event.mask & IN_IGNORED) != 0)
        return {ForgetWatch{event.wd}};
    if (!found->is_folder)
        return on_file_root(at, event.wd, found->path, event.mask);
    // A folder's changes to itself are reported by its parent's watch, under its name.
    if (event.name.empty())
        return {};
    const FileKey key{event.wd, event.name};
    const std::string path = join(found->path, event.name);
    const bool is_folder = (event.mask & IN_ISDIR) != 0;
    if (!is_folder && names_unnamed_temporary(event.name, path, at.look_up)) {
        // An unnamed temporary (O_TMPFILE) shows only through the attribute changes made on
        // it, under "#" and its inode number: IN_EXCL_UNLINK hides its writes and its close,
        // as it has no name. It is remembered, and once it is linked in under a name, that
        // name is reported at once, as for any file linked in.
        at.files.unnamed(key, (event.mask & IN_CLOSE_WRITE) != 0);
        return {};
    }
    if ((event.mask & IN_CREATE) != 0)
        return on_created(at, key, path, is_folder);
    if ((event.mask & IN_MOVED_TO) != 0)
        return on_moved_in(at, key, path, is_folder);
    if ((event.mask & IN_DELETE) != 0) {
        // A file that was never reported goes unreported. A folder's own watch ends with its
        // IN_IGNORED.
        name_gone(at, event.wd, event.name);
        if (at.files.removed(key))
            return {Emit{ChangeKind::Remove, {path}}};
        return {};
    }
    if (is_folder)
        return {};  // opened, listed or closed: nothing of a file's
    if ((event.mask & IN_OPEN) != 0)
        at.files.opened(key);
    if ((event.mask & IN_MODIFY) != 0)
        at.files.written(key);
    if ((event.mask & IN_ATTRIB) != 0)
        at.files.attributes(key, at.now);
    if ((event.mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0)
        at.files.closed(key, at.now, (event.mask & IN_CLOSE_WRITE) != 0);
    return {};
}

}  // namespace

EntryStatus look_up_entry(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return EntryStatus{errno == ENOENT ? EntryStatus::Found::Missing
                                           : EntryStatus::Found::Unreadable};
    return EntryStatus{EntryStatus::Found::There, S_ISREG(status.st_mode),
                       static_cast<std::uint64_t>(status.st_nlink),
                       static_cast<std::uint64_t>(status.st_ino),
                       static_cast<std::uint64_t>(status.st_size)};
}

std::optional<FileKey> key_of(const WatchTable& watches, const std::string& path) {
    if (const auto wd = watches.find(path); wd && !watches.find(*wd)->is_folder)
        return FileKey{*wd, {}};
    const auto folder = watches.find(parent_of(path));
    if (!folder)
        return std::nullopt;
    return FileKey{*folder, path.substr(path.rfind('/') + 1)};
}

std::vector<EventAction> decide_done(const WatchTable& watches, FileStates& files,
                                     Clock::time_point now, std::uint64_t bytes_read,
                                     const std::function<bool(const std::string&)>& downloading) {
    std::vector<EventAction> actions;
    for (const auto& [key, kind] : files.take_done(now, bytes_read)) {
        const Watch* watch = watches.find(key.first);
        if (watch == nullptr)
            continue;
        // A file watched by itself has no name in its watch.
        auto path = watch->is_folder ? join(watch->path, key.second) : watch->path;
        if (downloading(path))
            files.await_companion(key, kind);
        else
            actions.emplace_back(Emit{kind, {std::move(path)}});
    }
    return actions;
}

std::vector<EventAction> settle_fresh(const WatchTable& watches, FileStates& files,
                                      Clock::time_point now, const LookUpEntry& look_up,
                                      const std::function<bool()>& nothing_queued) {
    const auto keys = files.fresh();
    if (keys.empty())
        return {};
    std::vector<std::pair<FileKey, EntryStatus>> looked;
    for (const auto& key : keys) {
        const Watch* watch = watches.find(key.first);
        if (watch != nullptr)
            looked.emplace_back(key, look_up(join(watch->path, key.second)));
    }
    // Looked at first, the queue after: a writer that made the file queued its open before
    // its first write, so with nothing queued now, what was seen was not written by it.
    if (!nothing_queued())
        return {};
    std::vector<EventAction> actions;
    for (const auto& [key, status] : looked) {
        if (status.found == EntryStatus::Found::There && (!status.regular || status.size > 0)) {
            files.appeared_whole(key);
            actions.emplace_back(
                Emit{ChangeKind::Create, {join(watches.find(key.first)->path, key.second)}});
        } else {
            files.settled_quiet(key, now);
        }
    }
    return actions;
}

std::vector<EventAction> decide_event(const Paired& event, const WatchTable& watches,
                                      FileStates& files, Clock::time_point now,
                                      const LookUpEntry& look_up) {
    const Context at{watches, files, now, look_up};
    if (const auto* renamed = std::get_if<Renamed>(&event))
        return on_renamed(at, renamed->from, renamed->to);
    if (const auto* out = std::get_if<MovedOut>(&event))
        return on_moved_out(at, out->from);
    return on_event(at, std::get<RawEvent>(event));
}

}  // namespace dovrel::watcher::detail
