// The change notifier over inotify: one watch per folder, sub-folders watched as they appear.
//
// inotify reports raw steps (created, written, closed, attributes, the two halves of a
// rename); this file turns them into one report per change, keeping a little state per file
// between the steps (see Pending). The state and the watch tables are guarded by one mutex,
// taken by the reading thread for each buffer it handles and by watch/unwatch.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/os_error.hpp"
#include "util/unique_fd.hpp"
#include "watcher/notifier.hpp"

namespace dovrel::watcher::detail {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kFolderMask = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                                      IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_EXCL_UNLINK |
                                      IN_ONLYDIR;
constexpr std::uint32_t kFileMask =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::size_t kBufferSize = 64 * 1024;
// The two halves of a rename are queued by one system call, so the second follows the first
// at once; a first half still alone after this long was a move out of the watched folders.
constexpr int kMoveHalfWaitMs = 20;
constexpr int kFoundCheckMs = 50;

// What is known of a file between the steps that make one change.
enum class Pending {
    NewFile,  // created and not yet closed by its writer: reported as created at the close
    Found,    // already there when its folder's watch began: reported as created once every
              // notification queued before the folder was listed has been read and the file
              // has been quiet for kFoundQuietTime, unless a notification shows that the file
              // is new or still being written
    Written,  // an existing file written to: reported as modified at the writer's close
    Unnamed,  // an unnamed temporary (O_TMPFILE) seen in the folder: no file of the folder
              // until it is linked in under a name, which is then reported at once
};

struct FileState {
    Pending pending = Pending::NewFile;
    // Found: the count of bytes read, and the moment, from which on it is reported.
    std::uint64_t settles_at = 0;
    Clock::time_point quiet_until{};
};

using FileKey = std::pair<int, std::string>;  // the folder's watch and the name in it

struct Watch {
    std::string path;
    bool is_folder = true;
};

struct RawEvent {
    int wd = -1;
    std::uint32_t mask = 0;
    std::uint32_t cookie = 0;
    std::string name;
};

std::string without_trailing_separators(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// True when `path` is `root` or lies below it, compared by whole components.
bool within(std::string_view path, std::string_view root) {
    if (!path.starts_with(root))
        return false;
    return path.size() == root.size() || root.ends_with('/') || path[root.size()] == '/';
}

std::string join(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

// True for the name under which the system reports an unnamed temporary (O_TMPFILE) of a
// folder: "#" and the file's inode number, with nothing at that name in the folder.
bool names_unnamed_temporary(std::string_view name, const std::string& path) {
    if (name.size() < 2 || name.front() != '#' ||
        name.find_first_not_of("0123456789", 1) != std::string_view::npos)
        return false;
    struct stat status {};
    return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

std::string parent_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

WatchError watch_refused(int code, const std::filesystem::path& path) {
    switch (code) {
        case EACCES:
        case EPERM:
            return WatchError{WatchErrorKind::PathNotFound, {}, {path}};
        case ENOSPC:
            return WatchError{WatchErrorKind::MaxFilesWatch, {}, {path}};
        case ENOENT:
        case ENOTDIR:
            return WatchError{WatchErrorKind::Generic, std::string(kNeitherFileNorFolder), {path}};
        default:
            return WatchError{WatchErrorKind::Io, util::os_error_text(code), {path}};
    }
}

// Splits a buffer that read() filled into events; the kernel writes only whole events.
std::vector<RawEvent> parse_events(const char* data, std::size_t size) {
    std::vector<RawEvent> events;
    std::size_t at = 0;
    while (size - at >= sizeof(inotify_event)) {
        inotify_event header;
        std::memcpy(&header, data + at, sizeof header);
        const std::size_t name_at = at + sizeof header;
        if (header.len > size - name_at)
            break;
        const char* name = data + name_at;
        events.push_back(RawEvent{header.wd, header.mask, header.cookie,
                                  std::string(name, ::strnlen(name, header.len))});
        at = name_at + header.len;
    }
    return events;
}

}  // namespace

class Notifier {
  public:
    Notifier(util::UniqueFd inotify, util::UniqueFd wake, std::shared_ptr<ReportQueue> reports)
        : inotify_(std::move(inotify)), wake_(std::move(wake)), reports_(std::move(reports)) {}
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    ~Notifier() {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            (void)!::write(wake_.get(), &one, sizeof one);
            thread_.join();
        }
        reports_->close();
    }

    // Throws std::system_error when the thread cannot be started.
    void start() {
        thread_ = std::jthread([this] { run(); });
    }

    [[nodiscard]] std::expected<void, WatchError> watch(const std::filesystem::path& given) {
        const std::string root = without_trailing_separators(given.native());
        struct stat status {};
        // A name with a NUL byte in it names nothing; cut at the NUL it would name another.
        if (root.empty() || root.find('\0') != std::string::npos ||
            ::stat(root.c_str(), &status) != 0 ||
            (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)))
            return std::unexpected(
                WatchError{WatchErrorKind::Generic, std::string(kNeitherFileNorFolder), {given}});

        const std::lock_guard lock(mutex_);
        // A root is watched once however often it is asked for, so one unwatch always stops
        // it: a folder resumed twice and paused once must not go on being processed.
        if (roots_.contains(root))
            return {};
        if (S_ISREG(status.st_mode)) {
            const int wd = ::inotify_add_watch(inotify_.get(), root.c_str(), kFileMask);
            if (wd < 0)
                return std::unexpected(watch_refused(errno, given));
            by_wd_.try_emplace(wd, Watch{root, false});
            by_path_.try_emplace(root, wd);
            roots_.insert(root);
            return {};
        }
        roots_.insert(root);
        if (auto failed = add_tree(root, true, false)) {
            release_root(root);
            failed->paths = {given};
            return std::unexpected(std::move(*failed));
        }
        return {};
    }

    [[nodiscard]] std::expected<void, WatchError> unwatch(const std::filesystem::path& given) {
        const std::string root = without_trailing_separators(given.native());
        const std::lock_guard lock(mutex_);
        if (roots_.contains(root))
            release_root(root);
        return {};
    }

  private:
    // ---- the reading thread ----

    void run() {
        std::vector<char> buffer(kBufferSize);
        pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        for (;;) {
            const int timeout = held_ ? kMoveHalfWaitMs : found_waiting() ? kFoundCheckMs : -1;
            const int ready = ::poll(fds, 2, timeout);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                report(WatchError{WatchErrorKind::Io, util::os_error_text(errno), {}});
                return;
            }
            if (fds[1].revents != 0)
                return;
            if (ready == 0) {
                const std::lock_guard lock(mutex_);
                flush_held();
                settle_found();
                continue;
            }
            const ssize_t count = ::read(inotify_.get(), buffer.data(), buffer.size());
            if (count < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                report(WatchError{WatchErrorKind::Io, util::os_error_text(errno), {}});
                return;
            }
            const auto events = parse_events(buffer.data(), static_cast<std::size_t>(count));
            const std::lock_guard lock(mutex_);
            noticed_ = Clock::now();
            settle_found();  // what was due before these changes is reported before them
            bytes_read_ += static_cast<std::uint64_t>(count);
            for (const auto& event : events)
                dispatch(event);
            settle_found();
        }
    }

    // Pairs the halves of a rename; everything else goes to handle().
    void dispatch(const RawEvent& event) {
        if (held_) {
            if ((event.mask & IN_MOVED_TO) != 0 && event.cookie == held_->cookie) {
                const RawEvent from = std::move(*held_);
                held_.reset();
                on_renamed(from, event);
                return;
            }
            flush_held();
        }
        if ((event.mask & IN_MOVED_FROM) != 0) {
            held_ = event;
            return;
        }
        handle(event);
    }

    void flush_held() {
        if (!held_)
            return;
        const RawEvent from = std::move(*held_);
        held_.reset();
        on_moved_out(from);
    }

    void handle(const RawEvent& event) {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            report(WatchError{WatchErrorKind::Generic,
                              "the system's queue of changes overflowed; changes were lost",
                              {}});
            return;
        }
        const auto found = by_wd_.find(event.wd);
        if (found == by_wd_.end())
            return;
        if ((event.mask & IN_IGNORED) != 0) {
            forget_watch(event.wd);
            return;
        }
        const Watch watch = found->second;
        if (!watch.is_folder) {
            on_file_root(event.wd, watch.path, event.mask);
            return;
        }
        // A folder's changes to itself are reported by its parent's watch, under its name.
        if (event.name.empty())
            return;
        const FileKey key{event.wd, event.name};
        const std::string path = join(watch.path, event.name);
        const bool is_folder = (event.mask & IN_ISDIR) != 0;
        if (!is_folder && names_unnamed_temporary(event.name, path)) {
            on_unnamed(key, event.mask);
            return;
        }
        if ((event.mask & IN_CREATE) != 0) {
            on_created(key, path, is_folder);
        } else if ((event.mask & IN_MOVED_TO) != 0) {
            on_moved_in(key, path, is_folder);
        } else if ((event.mask & IN_DELETE) != 0) {
            on_deleted(key, path);
        } else {
            if ((event.mask & IN_MODIFY) != 0)
                on_written(key);
            if ((event.mask & IN_ATTRIB) != 0)
                on_attributes(key, path);
            if ((event.mask & IN_CLOSE_WRITE) != 0)
                on_closed(key, path);
        }
    }

    void on_created(const FileKey& key, const std::string& path, bool is_folder) {
        take_state(key);  // a file found by a scan is now seen being made
        if (is_folder) {
            emit(ChangeKind::Create, {path});
            watch_new_folder(path);
            return;
        }
        struct stat status {};
        // A link, a second name of an existing file, an unnamed temporary given its name, or
        // anything but a regular file is complete as it appears; a new regular file is
        // reported when its writer closes it.
        if (::lstat(path.c_str(), &status) == 0 &&
            (!S_ISREG(status.st_mode) || status.st_nlink > 1 ||
             taken_unnamed(key.first, status.st_ino))) {
            emit(ChangeKind::Create, {path});
            return;
        }
        set_state(key, FileState{Pending::NewFile});
    }

    // An unnamed temporary (O_TMPFILE) shows only through the attribute changes made on it,
    // under "#" and its inode number: IN_EXCL_UNLINK hides its writes and its close, as it
    // has no name. It is remembered, and once it is linked in under a name, that name is
    // reported at once, as for any file linked in.
    void on_unnamed(const FileKey& key, std::uint32_t mask) {
        if ((mask & IN_CLOSE_WRITE) != 0)
            taken_unnamed(key.first, key.second);
        else if (!files_.contains(key))
            set_state(key, FileState{Pending::Unnamed});
    }

    // Forgets the unnamed temporary of folder watch `wd` with this inode (or "#" name); true
    // when there was one.
    bool taken_unnamed(int wd, ino_t inode) {
        return taken_unnamed(wd, "#" + std::to_string(inode));
    }
    bool taken_unnamed(int wd, const std::string& name) {
        const auto found = files_.find(FileKey{wd, name});
        if (found == files_.end() || found->second.pending != Pending::Unnamed)
            return false;
        files_.erase(found);
        return true;
    }

    void on_moved_in(const FileKey& key, const std::string& path, bool is_folder) {
        take_state(key);
        emit(ChangeKind::Create, {path});
        if (is_folder)
            watch_new_folder(path);
    }

    void on_deleted(const FileKey& key, const std::string& path) {
        const auto state = take_state(key);
        if (!state || state->pending == Pending::Written)
            emit(ChangeKind::Remove, {path});
        // A file that was never reported goes unreported. A folder's own watch ends with
        // its IN_IGNORED.
    }

    void on_written(const FileKey& key) {
        const auto found = files_.find(key);
        if (found == files_.end())
            set_state(key, FileState{Pending::Written});
        else if (found->second.pending == Pending::Found)
            set_state(key, FileState{Pending::NewFile});  // still being written: wait for close
    }

    void on_attributes(const FileKey& key, const std::string& path) {
        // Attributes set while a file is written or before it is reported are part of that
        // change.
        const auto found = files_.find(key);
        if (found == files_.end())
            emit(ChangeKind::Modify, {path});
        else if (found->second.pending == Pending::Found)
            found->second.quiet_until = Clock::now() + kFoundQuietTime;
    }

    void on_closed(const FileKey& key, const std::string& path) {
        const auto state = take_state(key);
        if (!state)
            return;  // opened for writing, closed without a write
        emit(state->pending == Pending::Written ? ChangeKind::Modify : ChangeKind::Create, {path});
    }

    void on_renamed(const RawEvent& from, const RawEvent& to) {
        const auto from_watch = by_wd_.find(from.wd);
        const auto to_watch = by_wd_.find(to.wd);
        const bool is_folder = (from.mask & IN_ISDIR) != 0;
        if (from_watch == by_wd_.end()) {
            if (to_watch != by_wd_.end())
                on_moved_in(FileKey{to.wd, to.name}, join(to_watch->second.path, to.name),
                            is_folder);
            return;
        }
        if (to_watch == by_wd_.end()) {
            on_moved_out(from);
            return;
        }
        const std::string old_path = join(from_watch->second.path, from.name);
        const std::string new_path = join(to_watch->second.path, to.name);
        const auto state = take_state(FileKey{from.wd, from.name});
        take_state(FileKey{to.wd, to.name});  // whatever the rename replaced
        if (state)
            set_state(FileKey{to.wd, to.name}, *state);
        if (is_folder)
            rename_tree(old_path, new_path);
        if (state && state->pending != Pending::Written)
            return;  // not reported yet: it will be, under its new name
        if (from.wd == to.wd) {
            emit(ChangeKind::Modify, {old_path, new_path});
        } else {
            emit(ChangeKind::Remove, {old_path});
            emit(ChangeKind::Create, {new_path});
        }
    }

    void on_moved_out(const RawEvent& from) {
        const auto watch = by_wd_.find(from.wd);
        if (watch == by_wd_.end())
            return;
        const std::string path = join(watch->second.path, from.name);
        const auto state = take_state(FileKey{from.wd, from.name});
        if (!state || state->pending == Pending::Written)
            emit(ChangeKind::Remove, {path});
        if ((from.mask & IN_ISDIR) != 0)
            remove_tree(path);
    }

    // A file watched by itself: its events carry no name.
    void on_file_root(int wd, const std::string& path, std::uint32_t mask) {
        const auto parent = by_path_.find(parent_of(path));
        if (parent != by_path_.end() && by_wd_.at(parent->second).is_folder)
            return;  // its folder's watch reports it already
        const FileKey key{wd, {}};
        if ((mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
            take_state(key);
            emit(ChangeKind::Remove, {path});
            ::inotify_rm_watch(inotify_.get(), wd);
            forget_watch(wd);
            return;
        }
        if ((mask & IN_MODIFY) != 0)
            on_written(key);
        struct stat status {};
        // Removing the file changes its link count first; that is part of the removal.
        if ((mask & IN_ATTRIB) != 0 && ::lstat(path.c_str(), &status) == 0)
            on_attributes(key, path);
        if ((mask & IN_CLOSE_WRITE) != 0)
            on_closed(key, path);
    }

    bool found_waiting() {
        const std::lock_guard lock(mutex_);
        return found_ != 0;
    }

    // Reports the files found by scans that have settled.
    void settle_found() {
        if (found_ == 0)
            return;
        const auto now = Clock::now();
        for (auto at = files_.begin(); at != files_.end();) {
            if (at->second.pending != Pending::Found || at->second.settles_at > bytes_read_ ||
                at->second.quiet_until > now) {
                ++at;
                continue;
            }
            const auto watch = by_wd_.find(at->first.first);
            if (watch != by_wd_.end())
                emit(ChangeKind::Create, {join(watch->second.path, at->first.second)});
            --found_;
            at = files_.erase(at);
        }
    }

    void watch_new_folder(const std::string& path) {
        auto failed = add_tree(path, false, true);
        // A folder that is gone again (or was replaced by a file) needs no watch.
        if (failed && failed->kind != WatchErrorKind::Generic)
            report(std::move(*failed));
    }

    // ---- the watch tables (mutex held) ----

    // Watches `top` and every folder below it not watched yet. When `report_contents`, what
    // each new watch's folder holds becomes Found. Fails only when `top` itself cannot be
    // watched or the watch limit is reached; a sub-folder that cannot be watched is passed
    // over (and reported on the queue unless it has gone).
    std::optional<WatchError> add_tree(const std::string& top, bool follow_top,
                                       bool report_contents) {
        std::vector<std::string> folders{top};
        bool first = true;
        while (!folders.empty()) {
            const std::string folder = std::move(folders.back());
            folders.pop_back();
            const std::uint32_t mask = kFolderMask | (first && follow_top ? 0u : IN_DONT_FOLLOW);
            const bool is_top = std::exchange(first, false);
            const int wd = ::inotify_add_watch(inotify_.get(), folder.c_str(), mask);
            if (wd < 0) {
                const int code = errno;
                if (is_top || code == ENOSPC)
                    return watch_refused(code, folder);
                if (code != ENOENT && code != ENOTDIR)
                    report(watch_refused(code, folder));
                continue;
            }
            if (!record_watch(wd, folder))
                continue;  // watched already: what is below it is known
            list_folder(wd, folder, report_contents, folders);
        }
        return std::nullopt;
    }

    void list_folder(int wd, const std::string& folder, bool report_contents,
                     std::vector<std::string>& sub_folders) {
        util::UniqueFd fd(
            ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
        if (!fd && errno == ELOOP)  // the top of a watch may be a link to a folder
            fd.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
        if (!fd)
            return;
        DIR* dir = ::fdopendir(fd.get());
        if (dir == nullptr)
            return;
        (void)fd.release();                                 // closedir closes it
        std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            bool is_folder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat status {};
                is_folder =
                    ::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(status.st_mode);
            }
            if (is_folder)
                sub_folders.push_back(join(folder, name));
            if (report_contents)
                entries.emplace_back(name, is_folder);
        }
        ::closedir(dir);
        if (entries.empty())
            return;
        // Whatever the system queued before the listing ended is read by then.
        int queued = 0;
        if (::ioctl(inotify_.get(), FIONREAD, &queued) != 0)
            queued = 0;
        const std::uint64_t settles_at = bytes_read_ + static_cast<std::uint64_t>(queued);
        const auto now = Clock::now();
        for (auto& [name, is_folder] : entries) {
            FileKey key{wd, std::move(name)};
            if (!files_.contains(key)) {
                // A folder has no writer to wait for.
                set_state(key, FileState{Pending::Found, settles_at,
                                         is_folder ? now : now + kFoundQuietTime});
            }
        }
    }

    // False when the folder was watched already (under this name or, through a link or a
    // second mount, another: the first name stays).
    bool record_watch(int wd, const std::string& path) {
        if (by_wd_.contains(wd))
            return false;
        const auto stale = by_path_.find(path);
        if (stale != by_path_.end()) {  // a folder that was at this name before
            ::inotify_rm_watch(inotify_.get(), stale->second);
            forget_watch(stale->second);
        }
        by_wd_.emplace(wd, Watch{path, true});
        by_path_[path] = wd;
        return true;
    }

    // The watches at `top` and below it, by path.
    std::vector<std::pair<std::string, int>> watches_within(const std::string& top) const {
        std::vector<std::pair<std::string, int>> found;
        for (auto at = by_path_.lower_bound(top); at != by_path_.end(); ++at) {
            if (!at->first.starts_with(top))
                break;
            if (within(at->first, top))
                found.emplace_back(*at);
        }
        return found;
    }

    void rename_tree(const std::string& old_top, const std::string& new_top) {
        for (const auto& [path, wd] : watches_within(old_top)) {
            by_path_.erase(path);
            std::string renamed = new_top + path.substr(old_top.size());
            by_wd_[wd].path = renamed;
            by_path_[std::move(renamed)] = wd;
        }
    }

    void remove_tree(const std::string& top) {
        for (const auto& [path, wd] : watches_within(top)) {
            ::inotify_rm_watch(inotify_.get(), wd);
            forget_watch(wd);
        }
    }

    void forget_watch(int wd) {
        const auto watch = by_wd_.find(wd);
        if (watch == by_wd_.end())
            return;
        const auto named = by_path_.find(watch->second.path);
        if (named != by_path_.end() && named->second == wd)
            by_path_.erase(named);
        by_wd_.erase(watch);
        const auto first = files_.lower_bound(FileKey{wd, {}});
        auto last = first;
        while (last != files_.end() && last->first.first == wd) {
            if (last->second.pending == Pending::Found)
                --found_;
            ++last;
        }
        files_.erase(first, last);
    }

    bool covered(const std::string& path) const {
        for (const auto& root : roots_) {
            if (within(path, root))
                return true;
        }
        return false;
    }

    // Drops `root` and every folder watch that no remaining root covers.
    void release_root(const std::string& root) {
        roots_.erase(root);
        for (const auto& [path, wd] : watches_within(root)) {
            if (!covered(path)) {
                ::inotify_rm_watch(inotify_.get(), wd);
                forget_watch(wd);
            }
        }
    }

    // ---- per-file state (mutex held) ----

    void set_state(const FileKey& key, FileState state) {
        take_state(key);
        if (state.pending == Pending::Found)
            ++found_;
        files_.insert_or_assign(key, state);
    }

    std::optional<FileState> take_state(const FileKey& key) {
        const auto found = files_.find(key);
        if (found == files_.end())
            return std::nullopt;
        const FileState state = found->second;
        if (state.pending == Pending::Found)
            --found_;
        files_.erase(found);
        return state;
    }

    // ---- reports ----

    void emit(ChangeKind kind, std::vector<std::filesystem::path> paths) {
        (void)reports_->push(ChangeReport{kind, std::move(paths), noticed_});
    }

    void report(WatchError error) { (void)reports_->push(std::move(error)); }

    const util::UniqueFd inotify_;
    const util::UniqueFd wake_;
    const std::shared_ptr<ReportQueue> reports_;

    std::mutex mutex_;
    // Guarded by `mutex_`:
    std::set<std::string> roots_;  // each watched root, held once
    std::unordered_map<int, Watch> by_wd_;
    std::map<std::string, int> by_path_;
    std::map<FileKey, FileState> files_;
    std::size_t found_ = 0;  // entries of files_ that are Found
    std::uint64_t bytes_read_ = 0;
    Clock::time_point noticed_ = Clock::now();

    // The reading thread's own:
    std::optional<RawEvent> held_;  // the first half of a rename, waiting for its second

    std::jthread thread_;
};

void NotifierDeleter::operator()(Notifier* notifier) const {
    delete notifier;
}

std::expected<NotifierPtr, WatcherStartError> make_notifier(std::shared_ptr<ReportQueue> reports) {
    util::UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify)
        return std::unexpected(WatchError{WatchErrorKind::Io, util::os_error_text(errno), {}});
    util::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake)
        return std::unexpected(
            WatchError{WatchErrorKind::Generic, std::string(kNoWakeupSignal), {}});
    NotifierPtr notifier(new Notifier(std::move(inotify), std::move(wake), std::move(reports)));
    try {
        notifier->start();
    } catch (const std::system_error& error) {
        return std::unexpected(ThreadNotSpawned{error.code()});
    }
    return notifier;
}

std::expected<void, WatchError> notifier_watch(Notifier& notifier,
                                               const std::filesystem::path& path) {
    return notifier.watch(path);
}

std::expected<void, WatchError> notifier_unwatch(Notifier& notifier,
                                                 const std::filesystem::path& path) {
    return notifier.unwatch(path);
}

}  // namespace dovrel::watcher::detail
