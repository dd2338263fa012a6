/*
 * Keeps two indexes of the same watches in step: by_wd_ maps a descriptor to its path and kind,
 * and the ordered by_path_ maps a path back to its descriptor, so a subtree is one contiguous key
 * range found from lower_bound. Records add to both maps, forget removes from both, and
 * rename_tree rewrites both for each entry under a prefix.
 */
#include "watcher/watch_table.hpp"

namespace dovrel::watcher::detail {

std::string join(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

std::string parent_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || path == "/")
        return {};
    // Examples: "/a/b" gives "/a", "/a" gives "/", and "/" or "a" give an empty string.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool WatchTable::record_folder(int wd, const std::string& path, std::optional<int>& replaced) {
    replaced.reset();
    if (by_wd_.contains(wd))
        return false;
    if (const auto stale = by_path_.find(path); stale != by_path_.end())
        replaced = stale->second;
    by_wd_.emplace(wd, Watch{path, true});
    by_path_[path] = wd;
    return true;
}

void WatchTable::record_file(int wd, const std::string& path, bool again) {
    if (again) {
        by_wd_.insert_or_assign(wd, Watch{path, false});
        by_path_[path] = wd;
    } else {
        by_wd_.try_emplace(wd, Watch{path, false});
        by_path_.try_emplace(path, wd);
    }
}

const Watch* WatchTable::find(int wd) const {
    const auto found = by_wd_.find(wd);
    return found == by_wd_.end() ? nullptr : &found->second;
}

std::optional<int> WatchTable::find(const std::string& path) const {
    const auto found = by_path_.find(path);
    if (found == by_path_.end())
        return std::nullopt;
    return found->second;
}

bool WatchTable::folder_holds(const std::string& path) const {
    const auto parent = find(parent_of(path));
    return parent && find(*parent)->is_folder;
}

std::vector<std::pair<std::string, int>> WatchTable::within(const std::string& top) const {
    std::vector<std::pair<std::string, int>> found;
    for (auto at = by_path_.lower_bound(top); at != by_path_.end(); ++at) {
        // Keys that share the prefix stay contiguous, but "/a/b-x" sorts between "/a/b" and
        // "/a/b/c", so only a key without the prefix ends the scan, and the component check
        // filters the rest.
        if (!at->first.starts_with(top))
            break;
        if (detail::within(at->first, top))
            found.emplace_back(*at);
    }
    return found;
}

void WatchTable::rename_tree(const std::string& old_top, const std::string& new_top) {
    for (const auto& [path, wd] : within(old_top)) {
        by_path_.erase(path);
        // With old_top "/a/b" and new_top "/x", "/a/b/c" becomes "/x/c"; within() returns a copy,
        // so erasing from by_path_ here does not disturb the loop.
        std::string renamed = new_top + path.substr(old_top.size());
        by_wd_[wd].path = renamed;
        by_path_[std::move(renamed)] = wd;
    }
}

bool WatchTable::forget(int wd) {
    const auto watch = by_wd_.find(wd);
    if (watch == by_wd_.end())
        return false;
    const auto named = by_path_.find(watch->second.path);
    // The path may since have been taken by another watch through record_folder or record_file
    // with `again`, so it is dropped only while it still names this one.
    if (named != by_path_.end() && named->second == wd)
        by_path_.erase(named);
    by_wd_.erase(watch);
    return true;
}

}  // namespace dovrel::watcher::detail
