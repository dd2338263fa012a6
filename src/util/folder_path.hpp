#pragma once
// Folder paths as the program keeps and compares them: the one spelling a watched folder is
// kept in, and the one answer to "is this path that folder or inside it".
//
// Pure functions over the path's bytes, any thread; nothing touches the file system. Only "/"
// separates (a backslash is an ordinary byte of a name). Empty components (repeated or
// trailing slashes) and "." components are passed over wherever they stand, since neither
// names anything. ".." is a name like any other and is never resolved: a link may stand
// before it, so only the file system could say where it leads. Names compare byte for byte:
// no letter case or Unicode form is folded.

#include <string>
#include <string_view>

namespace dovrel::util {

// True when `path` begins at the root ("/..."). "~/x", "x", "." and "" are not absolute: the
// program never resolves a path against its working folder or the user's home.
[[nodiscard]] bool is_absolute_path(std::string_view path);

// The one spelling of a folder's path: its names joined by single slashes, with no empty or
// "." components and no trailing separator. "/a//./b/" gives "/a/b", "//" gives "/", a
// relative path stays relative ("a/./b/" gives "a/b", "." gives "").
[[nodiscard]] std::string folder_form(std::string_view path);

// True when `path` is `folder` itself or lies below it, by whole components: "/data" holds
// "/data", "/data/a.txt" and "/data//./sub/b", but not "/database/c.txt". An absolute path
// never lies in a relative folder, nor a relative path in an absolute one; a folder with no
// component at all ("" or ".") holds nothing.
[[nodiscard]] bool path_inside(std::string_view path, std::string_view folder);

}  // namespace dovrel::util
