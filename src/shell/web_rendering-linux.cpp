/*
 * Fills the graphics probe from the DRM device directory and from two environment variables.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "shell/web_rendering.hpp"
#include "util/environment.hpp"

namespace dovrel::shell {

namespace {

bool usable_render_node() {
    std::error_code ec;
    // A missing or unreadable /dev/dri ends the loop through the error code, so the answer is then
    // false rather than an exception.
    for (std::filesystem::directory_iterator at("/dev/dri", ec), end; !ec && at != end;
         at.increment(ec)) {
        const std::string name = at->path().filename().string();
        // Only renderD entries count, and only when access grants both read and write. The first
        // such entry ends the search.
        if (name.starts_with("renderD") && ::access(at->path().c_str(), R_OK | W_OK) == 0)
            return true;
    }
    return false;
}

}  // namespace

GraphicsProbe probe_graphics() {
    return GraphicsProbe{
        .render_node = usable_render_node(),
        .cpu_painting = util::environment_value("WEBKIT_SKIA_ENABLE_CPU_RENDERING"),
        .always_software = util::environment_value("LIBGL_ALWAYS_SOFTWARE")};
}

}  // namespace dovrel::shell
