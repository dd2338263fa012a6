#pragma once
// The opening plugin (namespace "opener"): open_url opens a URL with the system's default
// handler (GIO), after the URL check against the opening namespace's URL scope in the
// application context. Answers at once, on the main thread;
// a URL outside the scope is refused with "Not allowed to open url " + url, a launch that
// fails with the system's message.

#include "shell/access_table.hpp"
#include "shell/plugin.hpp"

namespace dovrel::shell {

[[nodiscard]] Plugin opener_plugin();

}  // namespace dovrel::shell
