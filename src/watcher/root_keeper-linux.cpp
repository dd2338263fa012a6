#include <sys/stat.h>

#include <cerrno>

#include "watcher/root_keeper.hpp"

namespace dovrel::watcher::detail {

namespace {

// The path of the component of `path` just below `above` (one of its ancestors).
std::string next_below(const std::string& above, const std::string& path) {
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

std::uint64_t RootKeeper::add(const std::string& path, bool is_folder, int top_wd) {
    const std::uint64_t generation = ++generations_;
    roots_.emplace(path, Root{generation, is_folder, top_wd});
    return generation;
}

void RootKeeper::release(const std::string& path) {
    const auto root = roots_.find(path);
    if (root == roots_.end())
        return;
    drop_ancestor(path, root->second);
    roots_.erase(root);
}

Root* RootKeeper::find(const std::string& path) {
    const auto root = roots_.find(path);
    return root == roots_.end() ? nullptr : &root->second;
}

bool RootKeeper::covered(const std::string& path) const {
    for (const auto& [root, state] : roots_) {
        if (!state.gone && within(path, root))
            return true;
    }
    return false;
}

std::vector<std::string> RootKeeper::gone_with(const RawEvent& event) const {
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
    const std::set<std::string> waiting = ancestor->second;
    if ((event.mask & IN_IGNORED) != 0) {
        ancestors_.erase(ancestor);
        for (const auto& path : waiting)
            roots_.at(path).ancestor_wd = -1;
    }
    return {waiting.begin(), waiting.end()};
}

std::vector<std::string> RootKeeper::moved_by_mounts() const {
    std::vector<std::string> moved;
    for (const auto& [path, root] : roots_) {
        if (root.gone || !root.is_folder || root.top_wd < 0)
            continue;  // a root whose walk is still to come looks at its path then
        const int wd = ::inotify_add_watch(inotify_, path.c_str(), kFolderMask);
        if (wd != root.top_wd)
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

void RootKeeper::mark_gone(const std::string& path) {
    Root& root = roots_.at(path);
    root.gone = true;
    root.top_wd = -1;
}

Sought RootKeeper::seek(const std::string& path) {
    Root& root = roots_.at(path);
    // Each round comes one folder nearer; the bound only guards against a tree that keeps
    // changing under the search.
    for (int round = 0; round < 256 && root.gone; ++round) {
        drop_ancestor(path, root);
        if (root_there(path, root.is_folder)) {
            root.gone = false;
            root.generation = ++generations_;
            return Sought{.back = true};
        }
        std::string above = parent_of(path);
        while (!above.empty() && !is_folder_at(above))
            above = parent_of(above);
        if (above.empty())
            return {};  // only a change of the mounts can bring it back now
        const int wd = ::inotify_add_watch(inotify_, above.c_str(), kAncestorMask | IN_MASK_ADD);
        if (wd < 0)
            return Sought{.unwatchable = std::pair{above, errno}};
        ancestors_[wd].insert(path);
        root.ancestor_wd = wd;
        // What came back while the watch was being set up is not reported by it.
        const std::string next = next_below(above, path);
        if (next == path ? !root_there(path, root.is_folder) : !is_folder_at(next))
            return {};
    }
    return {};
}

void RootKeeper::drop_ancestor(const std::string& path, Root& root) {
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
    if (!watches_.contains(wd))
        ::inotify_rm_watch(inotify_, wd);
}

}  // namespace dovrel::watcher::detail
