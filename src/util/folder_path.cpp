#include "util/folder_path.hpp"

#include <optional>

namespace dovrel::util {
namespace {

// The next name of `path` from `at` on, passing over empty and "." components; `at` moves
// past it. None when no name is left.
std::optional<std::string_view> next_name(std::string_view path, std::size_t& at) {
    while (at < path.size()) {
        while (at < path.size() && path[at] == '/')
            ++at;
        const std::size_t start = at;
        while (at < path.size() && path[at] != '/')
            ++at;
        const std::string_view name = path.substr(start, at - start);
        if (!name.empty() && name != ".")
            return name;
    }
    return std::nullopt;
}

}  // namespace

bool is_absolute_path(std::string_view path) {
    return path.starts_with('/');
}

std::string folder_form(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    const bool absolute = is_absolute_path(path);
    std::size_t at = 0;
    while (const auto name = next_name(path, at)) {
        if (absolute || !out.empty())
            out.push_back('/');
        out.append(*name);
    }
    if (absolute && out.empty())
        out.push_back('/');
    return out;
}

bool path_inside(std::string_view path, std::string_view folder) {
    const bool absolute = is_absolute_path(folder);
    if (is_absolute_path(path) != absolute)
        return false;
    bool any = absolute;  // the root is a component of its own
    std::size_t in_path = 0;
    std::size_t in_folder = 0;
    while (const auto wanted = next_name(folder, in_folder)) {
        any = true;
        const auto name = next_name(path, in_path);
        if (!name || *name != *wanted)
            return false;
    }
    return any;
}

}  // namespace dovrel::util
