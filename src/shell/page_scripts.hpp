#pragma once
// The scripts that the shell puts into its own pages at document start, main frame only.
// They are the page's side of the bridge; see bridge.hpp for the contract they provide.

#include <string>
#include <string_view>

namespace dovrel::shell {

// The name of the script message channel the scripts post calls to.
inline constexpr std::string_view kBridgeChannel = "dovrel";

// Defines window.__DOVREL__.invoke; replaces window.alert and window.confirm by the dialog
// plugin's message and confirmation boxes; hands certain link clicks to the opening plugin.
// Runs only in a document of the program's own scheme and host.
[[nodiscard]] std::string page_start_script();

}  // namespace dovrel::shell
