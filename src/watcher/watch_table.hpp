#pragma once
// The notifier's watches, both ways: each watch descriptor with the path it watches, and each
// path with its watch; subtrees of them are renamed or listed as one. Not for use outside the
// watcher module.
//
// It keeps the tables only: whether the system's watch is set or removed is the notifier's.
//
// Threading contract: none of its own; the notifier calls it under its one lock.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/folder_path.hpp"

namespace dovrel::watcher::detail {

// True when `path` is `root` or lies below it, compared by whole components: the program's
// one answer to that question (util/folder_path.hpp).
[[nodiscard]] inline bool within(std::string_view path, std::string_view root) {
    return util::path_inside(path, root);
}
// `folder` and `name` with one separator between them.
[[nodiscard]] std::string join(std::string_view folder, std::string_view name);
// The folder that holds `path`; empty for the top of the tree or a path without a separator.
[[nodiscard]] std::string parent_of(const std::string& path);

struct Watch {
    std::string path;
    bool is_folder = true;
};

class WatchTable {
  public:
    // A folder's watch `wd` at `path`. False when `wd` was recorded already (the folder is
    // watched under this name or, through a link or a second mount, another: the first name
    // stays). A watch recorded before at `path` (a folder that was at this name before) is
    // given in `replaced` for the notifier to drop.
    [[nodiscard]] bool record_folder(int wd, const std::string& path, std::optional<int>& replaced);
    // A file's own watch `wd` at `path`; `again`: it replaces what is recorded for either.
    void record_file(int wd, const std::string& path, bool again);

    [[nodiscard]] const Watch* find(int wd) const;
    [[nodiscard]] std::optional<int> find(const std::string& path) const;
    [[nodiscard]] bool contains(const std::string& path) const { return by_path_.contains(path); }
    [[nodiscard]] bool contains(int wd) const { return by_wd_.contains(wd); }
    // Whether the folder that holds `path` is watched: a file watched by itself there is
    // reported through that folder's watch.
    [[nodiscard]] bool folder_holds(const std::string& path) const;

    // The watches at `top` and below it, by path.
    [[nodiscard]] std::vector<std::pair<std::string, int>> within(const std::string& top) const;
    // The watches at `old_top` and below it are now at `new_top` and below it.
    void rename_tree(const std::string& old_top, const std::string& new_top);
    // Forgets watch `wd`; false when it was not recorded.
    bool forget(int wd);

  private:
    std::unordered_map<int, Watch> by_wd_;
    std::map<std::string, int> by_path_;
};

}  // namespace dovrel::watcher::detail
