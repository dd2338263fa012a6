/*
 * Decides, on Linux, what the root keeper's roots need by looking at paths with stat: whether a
 * root's path names a folder or a regular file, whether a gone root is back, and which inotify
 * events end a root's own watch. Methods return RootAction lists instead of acting. go and
 * watching_above drive seek_round, which either revives the root under a fresh generation or asks
 * for a watch on the nearest existing folder above it. drop_ancestor and drop_uncovered then
 * release watches that no root needs any more. ancestors_ and each gone root's ancestor_wd point
 * at each other and are kept in step.
 */
#include <sys/stat.h>

#include <cerrno>

#include "util/file_time-posix.hpp"
#include "watcher/root_keeper.hpp"

namespace dovrel::watcher::detail {

namespace {

// The path of the component of `path` just below `above` (one of its ancestors).
std::string next_below(const std::string& above, const std::string& path) {
    // Skips the separator after `above` and cuts at the next one. With above "/" and path "/a/b":
    // from is 1, the slash is at 2, giving "/a". With above "/a" and path "/a/b/c": from is 3,
    // giving "/a/b". With no slash after that, the whole path is returned.
    const std::size_t from = above == "/" ? 1 : above.size() + 1;
    const auto slash = path.find('/', from);
    return slash == std::string::npos ? path : path.substr(0, slash);
}

bool is_folder_at(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// True when something a root can be is at `path`: a folder, or a file for a file root.
bool root_there(const std::string& path, bool is_folder) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 &&
           (is_folder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode));
}

}  // namespace

// Keeps a lone "/", so "/a//" becomes "/a" and "/" stays "/".
std::string root_spelling(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::optional<bool> root_kind(const std::string& root) {
    struct stat status {};
    // A path with a NUL is refused before stat, because c_str would end at the NUL and stat a
    // different path. stat follows links, and anything other than a folder or regular file gives
    // nullopt.
    if (root.empty() || root.find('\0') != std::string::npos ||
        ::stat(root.c_str(), &status) != 0 ||
        (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)))
        return std::nullopt;
    return S_ISDIR(status.st_mode);
}

std::uint64_t RootKeeper::add(const std::string& path, bool is_folder, int top_wd) {
    // Pre-incremented, so the first generation is 1 and never equals a default Root's 0.
    const std::uint64_t generation = ++generations_;
    roots_.emplace(path, Root{generation, is_folder, top_wd});
    return generation;
}

std::vector<RootAction> RootKeeper::release(const std::string& path) {
    std::vector<RootAction> actions;
    const auto root = roots_.find(path);
    if (root == roots_.end())
        return actions;
    // The ancestor is dropped while the Root still exists. drop_uncovered runs after the erase, so
    // covered() no longer counts this root.
    drop_ancestor(path, root->second, actions);
    roots_.erase(root);
    drop_uncovered(path, actions);
    return actions;
}

Root* RootKeeper::find(const std::string& path) {
    const auto root = roots_.find(path);
    return root == roots_.end() ? nullptr : &root->second;
}

WalkStep RootKeeper::top_step(const std::string& path, WalkMode mode) const {
    return WalkStep{.folder = path,
                    .mode = mode,
                    .root = path,
                    .top = true,
                    .generation = roots_.at(path).generation};
}

std::vector<RootAction> RootKeeper::recover(Reported::WallClock::time_point since,
                                            const Reported& reported) const {
    std::vector<RootAction> actions;
    for (const auto& [path, root] : roots_) {
        if (root.gone)
            continue;
        if (root.is_folder) {
            WalkStep step = top_step(path, WalkMode::Recover);
            step.since = since;
            actions.emplace_back(WalkRoot{std::move(step)});
            continue;
        }
        // That folder's Recover walk lists the file itself, so a second look here is skipped.
        if (watches_.folder_holds(path))
            continue;
        struct stat status {};
        // A failed stat leaves changed false, but the root is still passed on as FindFileRoot.
        const bool changed = ::stat(path.c_str(), &status) == 0 &&
                             util::wall_time(status.st_ctim) >= since &&
                             !reported.reported_after(path, util::wall_time(status.st_ctim));
        actions.emplace_back(FindFileRoot{path, root.top_wd, changed});
    }
    return actions;
}

bool RootKeeper::covered(const std::string& path) const {
    for (const auto& [root, state] : roots_) {
        if (!state.gone && within(path, root))
            return true;
    }
    return false;
}

std::vector<std::string> RootKeeper::gone_with(const RawEvent& event) const {
    // Any of these bits on a root's own watch means that watch is over, IN_IGNORED included.
    constexpr std::uint32_t kGoneMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
    std::vector<std::string> gone;
    if ((event.mask & kGoneMask) == 0)
        return gone;
    for (const auto& [path, root] : roots_) {
        if (!root.gone && root.top_wd == event.wd)
            gone.push_back(path);
    }
    return gone;
}

std::vector<std::string> RootKeeper::brought_back_by(const RawEvent& event) {
    const auto ancestor = ancestors_.find(event.wd);
    if (ancestor == ancestors_.end() || (event.mask & (kAncestorMask | IN_IGNORED)) == 0)
        return {};
    // Copied, because the erase below destroys the set.
    const std::set<std::string> waiting = ancestor->second;
    // IN_IGNORED means the system dropped the watch above, so the roots stop pointing at it. They
    // are still returned, to be sought again.
    if ((event.mask & IN_IGNORED) != 0) {
        ancestors_.erase(ancestor);
        for (const auto& path : waiting)
            roots_.at(path).ancestor_wd = -1;
    }
    return {waiting.begin(), waiting.end()};
}

std::vector<std::string> RootKeeper::moved_by_mounts(
    const std::function<int(const std::string&)>& watch_now) const {
    std::vector<std::string> moved;
    for (const auto& [path, root] : roots_) {
        if (root.gone || !root.is_folder || root.top_wd < 0)
            continue;  // a root whose walk is still to come looks at its path then
        // A different watch number means the path now reaches another folder, for example one
        // mounted over it.
        if (watch_now(path) != root.top_wd)
            moved.push_back(path);
    }
    return moved;
}

std::vector<std::string> RootKeeper::gone() const {
    std::vector<std::string> gone;
    for (const auto& [path, root] : roots_) {
        if (root.gone)
            gone.push_back(path);
    }
    return gone;
}

std::vector<RootAction> RootKeeper::go(const std::string& path) {
    Root& root = roots_.at(path);
    // Marked gone before drop_uncovered, so covered() no longer counts this root's own tree.
    root.gone = true;
    root.top_wd = -1;
    std::vector<RootAction> actions;
    drop_uncovered(path, actions);
    seek_round(path, 0, actions);
    return actions;
}

std::vector<RootAction> RootKeeper::seek(const std::string& path) {
    std::vector<RootAction> actions;
    seek_round(path, 0, actions);
    return actions;
}

std::vector<RootAction> RootKeeper::watching_above(const WatchAbove& asked, int wd) {
    std::vector<RootAction> actions;
    Root& root = roots_.at(asked.root);
    ancestors_[wd].insert(asked.root);
    root.ancestor_wd = wd;
    const std::string next = next_below(asked.above, asked.root);
    // When the next step is the root itself, it must be of the root's kind; otherwise only a
    // folder there is needed. Either one appearing while the watch was being added would go
    // unreported, so the search moves one round deeper.
    if (next == asked.root ? root_there(asked.root, root.is_folder) : is_folder_at(next))
        seek_round(asked.root, asked.round + 1, actions);
    return actions;
}

void RootKeeper::seek_round(const std::string& path, int round, std::vector<RootAction>& actions) {
    Root& root = roots_.at(path);
    // Each round comes one folder nearer; the bound only guards against a tree that keeps
    // changing under the search.
    if (round >= 256 || !root.gone)
        return;
    drop_ancestor(path, root, actions);
    if (root_there(path, root.is_folder)) {
        root.gone = false;
        // The new generation makes still_wanted reject walks queued before the root went.
        root.generation = ++generations_;
        if (root.is_folder)
            actions.emplace_back(WalkRoot{top_step(path, WalkMode::Found)});
        else
            actions.emplace_back(WatchFileRoot{path});
        return;
    }
    std::string above = parent_of(path);
    // Climbs until an existing folder is found; an empty parent ends the climb.
    while (!above.empty() && !is_folder_at(above))
        above = parent_of(above);
    if (above.empty())
        return;  // only a change of the mounts can bring it back now
    actions.emplace_back(WatchAbove{path, std::move(above), round});
}

void RootKeeper::drop_ancestor(const std::string& path, Root& root,
                               std::vector<RootAction>& actions) {
    if (root.ancestor_wd < 0)
        return;
    const int wd = std::exchange(root.ancestor_wd, -1);
    const auto ancestor = ancestors_.find(wd);
    if (ancestor == ancestors_.end())
        return;
    ancestor->second.erase(path);
    if (!ancestor->second.empty())
        return;
    ancestors_.erase(ancestor);
    // A watch the tables also hold stays theirs.
    if (!watches_.contains(wd))
        actions.emplace_back(UnwatchAbove{wd});
}

void RootKeeper::drop_uncovered(const std::string& path, std::vector<RootAction>& actions) const {
    // Only watches in this root's tree that no remaining root covers are dropped.
    for (const auto& [below, wd] : watches_.within(path)) {
        if (!covered(below))
            actions.emplace_back(UnwatchBelow{wd});
    }
}

}  // namespace dovrel::watcher::detail
