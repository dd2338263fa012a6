#pragma once
// What the program reads of its start: the one option of the automation build, and whether
// there is a display to open the window on. Pure functions, any thread.
//
// The program reads no other option: the login entry's "--flag1" "--flag2", and anything
// else on the command line, change nothing.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dovrel::shell {

struct LaunchOptions {
    bool automation = false;  // --automation, honoured in the automation build only
};

[[nodiscard]] LaunchOptions read_launch_options(std::span<const char* const> arguments,
                                                bool automation_build);

// The one line to print when neither DISPLAY nor WAYLAND_DISPLAY names a display (unset or
// empty); nullopt when one of them does.
[[nodiscard]] std::optional<std::string> missing_display_message(const char* display,
                                                                 const char* wayland_display);

}  // namespace dovrel::shell
