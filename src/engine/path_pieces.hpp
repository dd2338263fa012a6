#pragma once
// Pieces of a path and paths compared as paths. Pure functions over the path's bytes, any
// thread; nothing touches the file system.
//
// A path is split into components: a root ("/", however many slashes start the path), a
// leading "." of a relative path, and the names between slashes. Only "/" separates: a
// backslash is an ordinary byte of a name here. Empty names (repeated or trailing slashes)
// and "." anywhere but at the start of a relative path are passed over. ".." is kept as a
// component of its own and never resolved. Names compare byte by byte; links are not
// followed and nothing is made absolute.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovrel::engine {

enum class ComponentKind { Root, CurrentDir, ParentDir, Name };

struct PathComponent {
    ComponentKind kind = ComponentKind::Name;
    std::string_view text;  // a view into the path that was split
    std::size_t end = 0;    // offset just past this component in that path
    friend bool operator==(const PathComponent& a, const PathComponent& b) {
        return a.kind == b.kind && a.text == b.text;  // where it stands plays no part
    }
};

// The components of `path`, in order. The views point into `path`.
std::vector<PathComponent> path_components(std::string_view path);

// The last component when it is a name; none for "", "/", "." or a path ending in "..".
// "/a/b/" and "/a/b/." both give "b".
std::optional<std::string_view> file_name(std::string_view path);

// The part of `name` after its last dot. None when the name has no dot or its only dot is
// its first byte (".profile"); empty when the name ends in a dot ("notes.").
std::optional<std::string_view> extension_of_name(std::string_view name);

// `name` without its last dot and the extension: the whole name when it has no extension.
std::string_view stem_of_name(std::string_view name);

// The same pieces taken from a whole path (none when the path has no file name).
std::optional<std::string_view> extension(std::string_view path);
std::optional<std::string_view> stem(std::string_view path);

// `path` without its last component, with the bytes of the path as they stand: "/a/b/c.txt"
// gives "/a/b", "/c.txt" gives "/", "c.txt" gives "". None when the path has no file name.
std::optional<std::string_view> parent_of_file(std::string_view path);

// `folder` joined with `name`: a slash between them unless `folder` is empty or already ends
// in one.
std::string join_name(std::string_view folder, std::string_view name);

// True when both paths have the same components ("/a/b/" equals "/a//./b").
bool same_path(std::string_view a, std::string_view b);

// Whether a path lies in a folder is util::path_inside (util/folder_path.hpp).

// True when the path holds a NUL byte. The C library would act on the shorter path before
// it, so such a path is refused wherever it would reach the file system.
inline bool has_nul(std::string_view path) {
    return path.find('\0') != std::string_view::npos;
}
inline bool has_nul(const std::filesystem::path& path) {
    return has_nul(std::string_view(path.native()));
}

}  // namespace dovrel::engine
