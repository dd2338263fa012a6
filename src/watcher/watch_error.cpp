/*
 * Turns a WatchError into its two text forms: display_text for the folder commands and debug_text
 * for diagnostics. Both render paths through path_list, which quotes each path's native spelling
 * with util::quoted.
 */
#include "watcher/watch_error.hpp"

#include "util/quoted.hpp"

namespace dovrel::watcher {
namespace {

std::string path_list(const std::vector<std::filesystem::path>& paths) {
    std::string list = "[";
    // Paths are separated by ", " inside brackets; an empty list gives "[]".
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i != 0)
            list += ", ";
        list += util::quoted(paths[i].native());
    }
    list += "]";
    return list;
}

}  // namespace

std::string display_text(const WatchError& error) {
    std::string text;
    switch (error.kind) {
        case WatchErrorKind::Generic:
        case WatchErrorKind::Io:
            text = error.detail;
            break;
        case WatchErrorKind::PathNotFound:
            text = "No path was found.";
            break;
        case WatchErrorKind::MaxFilesWatch:
            text = "OS file watch limit reached.";
            break;
    }
    // The display form leaves the paths out when there are none, while the debug form always
    // prints the list, even as "[]".
    if (!error.paths.empty())
        text += " about " + path_list(error.paths);
    return text;
}

std::string debug_text(const WatchError& error) {
    std::string kind;
    switch (error.kind) {
        case WatchErrorKind::Generic:
            kind = "Generic(" + util::quoted(error.detail) + ")";
            break;
        case WatchErrorKind::Io:
            kind = "Io(" + util::quoted(error.detail) + ")";
            break;
        case WatchErrorKind::PathNotFound:
            kind = "PathNotFound";
            break;
        case WatchErrorKind::MaxFilesWatch:
            kind = "MaxFilesWatch";
            break;
    }
    // Only Generic and Io carry their detail, quoted inside the kind.
    return "Error { kind: " + kind + ", paths: " + path_list(error.paths) + " }";
}

}  // namespace dovrel::watcher
