/*
 * Reads the start's arguments and the display variables, both as pure reads of what the caller
 * passes in.
 */
#include "shell/launch.hpp"

namespace dovrel::shell {

LaunchOptions read_launch_options(std::span<const char* const> arguments, bool automation_build) {
    LaunchOptions options;
    // The first argument, the program's name, is skipped; for an empty span subspan(0) yields
    // nothing, so no argument is read.
    for (const char* argument : arguments.subspan(arguments.empty() ? 0 : 1))
        if (automation_build && argument != nullptr && std::string_view(argument) == "--automation")
            options.automation = true;
    return options;
}

std::optional<std::string> missing_display_message(const char* display,
                                                   const char* wayland_display) {
    // A variable counts only when it is set and non-empty, so DISPLAY set to "" is treated as no
    // display.
    const auto names = [](const char* value) { return value != nullptr && *value != '\0'; };
    if (names(display) || names(wayland_display))
        return std::nullopt;
    return "Dovrel needs a graphical display; none was found (DISPLAY and WAYLAND_DISPLAY are "
           "unset). Run it under a desktop session or with xvfb-run.";
}

}  // namespace dovrel::shell
