/*
 * Splits paths into components and reads a file name, its extension and stem, and its parent
 * folder straight off the path's bytes. path_components is the general splitter. file_name,
 * parent_of_file and same_path first check plain_spelling; when it holds, they read the answer off
 * the text without splitting, and otherwise they split. Both routes must give the same answer for
 * any path. extension and stem build on file_name, and join_name puts a folder and a name back
 * together.
 */
#include "engine/path_pieces.hpp"

namespace dovrel::engine {

// Each component keeps `end`, the offset just past it, so parent_of_file can cut the original text
// there; "/a//b" gives Root("/", 1), Name("a", 2), Name("b", 5).
std::vector<PathComponent> path_components(std::string_view path) {
    std::vector<PathComponent> out;
    std::size_t i = 0;
    if (!path.empty() && path[0] == '/') {
        while (i < path.size() && path[i] == '/')
            ++i;
        // However many slashes lead, the root's text is the first byte alone, so "//a" and "/a"
        // compare equal.
        out.push_back({ComponentKind::Root, path.substr(0, 1), 1});
    }
    while (i < path.size()) {
        const std::size_t start = i;
        while (i < path.size() && path[i] != '/')
            ++i;
        const std::string_view name = path.substr(start, i - start);
        while (i < path.size() && path[i] == '/')
            ++i;
        if (name.empty())
            continue;
        if (name == ".") {
            // Only the "." that starts a relative path says something.
            if (start == 0)
                out.push_back({ComponentKind::CurrentDir, name, start + name.size()});
            continue;
        }
        const auto kind = name == ".." ? ComponentKind::ParentDir : ComponentKind::Name;
        out.push_back({kind, name, start + name.size()});
    }
    return out;
}

namespace {

// A path in its plain spelling: not empty, no empty name (no "//", no "/" at the end but for
// the bare root) and no "." anywhere. Its components are then its names between the slashes,
// so what it ends with is read off its text without splitting it, as a batch does for every
// file.
bool plain_spelling(std::string_view path) {
    // The bare "/" is plain: start is 1, equal to its size, so the loop never runs.
    if (path.empty() || (path.size() > 1 && path.back() == '/'))
        return false;
    std::size_t start = path.front() == '/' ? 1 : 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const auto name = path.substr(start, end - start);
        if (name.empty() || name == ".")
            return false;
        // After the last name, start becomes size + 1, which ends the loop.
        start = end + 1;
    }
    return true;
}

}  // namespace

std::optional<std::string_view> file_name(std::string_view path) {
    if (plain_spelling(path)) {
        const auto name = path.substr(path.rfind('/') + 1);  // npos + 1 is 0
        // A plain path may end in "..", which is no file name; the name is empty only for "/".
        if (name.empty() || name == "..")
            return std::nullopt;
        return name;
    }
    // "/a/b/." gives "b" here because the split drops the trailing ".".
    const auto components = path_components(path);
    if (components.empty() || components.back().kind != ComponentKind::Name)
        return std::nullopt;
    return components.back().text;
}

std::optional<std::string_view> extension_of_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A dot at index 0 marks a hidden name, not an extension; "a.tar.gz" gives "gz".
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return name.substr(dot + 1);
}

std::string_view stem_of_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

std::optional<std::string_view> extension(std::string_view path) {
    const auto name = file_name(path);
    if (!name)
        return std::nullopt;
    return extension_of_name(*name);
}

std::optional<std::string_view> stem(std::string_view path) {
    const auto name = file_name(path);
    if (!name)
        return std::nullopt;
    return stem_of_name(*name);
}

std::optional<std::string_view> parent_of_file(std::string_view path) {
    if (plain_spelling(path)) {
        const std::size_t slash = path.rfind('/');
        const auto name = path.substr(slash + 1);
        if (name.empty() || name == "..")
            return std::nullopt;
        if (slash == std::string_view::npos)
            return std::string_view();
        // A slash at index 0 keeps "/" as the parent of "/c.txt"; no slash at all gives the empty
        // folder.
        return path.substr(0, slash == 0 ? 1 : slash);
    }
    const auto components = path_components(path);
    if (components.empty() || components.back().kind != ComponentKind::Name)
        return std::nullopt;
    if (components.size() == 1)
        return std::string_view();
    // Cut just past the second-to-last component, keeping its spelling: "/a//b/./c" gives "/a//b",
    // and "//c" gives "/".
    return path.substr(0, components[components.size() - 2].end);
}

std::string join_name(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '/')
        out.push_back('/');
    out.append(name);
    return out;
}

bool same_path(std::string_view a, std::string_view b) {
    // Two plain spellings have equal components only when their texts match byte for byte.
    if (plain_spelling(a) && plain_spelling(b))
        return a == b;
    return path_components(a) == path_components(b);
}

}  // namespace dovrel::engine
