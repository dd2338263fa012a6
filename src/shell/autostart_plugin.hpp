#pragma once
// The start-at-login plugin (namespace "autostart"): is_enabled, enable, disable, over the
// XDG autostart entry of autostart.hpp named after the application's identifier. The entry
// starts this program with `arguments`. Each operation answers at once, on the main thread.

#include <string>
#include <vector>

#include "shell/plugin.hpp"

namespace dovrel::shell {

[[nodiscard]] Plugin autostart_plugin(std::vector<std::string> arguments);

}  // namespace dovrel::shell
