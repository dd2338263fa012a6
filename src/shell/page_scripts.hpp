#pragma once
// The scripts that the shell puts into its own pages at document start, main frame only.
// They are the page's side of the bridge; see bridge.hpp for the contract they provide.

#include <string>
#include <string_view>

namespace dovrel::shell {

// The name of the script message channel the scripts post calls to.
inline constexpr std::string_view kBridgeChannel = "dovrel";

// What the page is told of how the window draws it, so that it can draw to suit.
struct PageFacts {
    // Only the changed parts of the window are composited (WebKit's damage tracking is on):
    // a small area redrawn often is cheap. Without it every change composites the whole
    // window.
    bool tracks_damage = false;
};

// Defines window.__DOVREL__.invoke and window.__DOVREL__.drawing (`facts`, read-only:
// { tracksDamage }); replaces window.alert and window.confirm by the dialog
// plugin's message and confirmation boxes; hands certain link clicks to the opening plugin.
// Runs only in a document of the program's own scheme and host.
[[nodiscard]] std::string page_start_script(const PageFacts& facts);

}  // namespace dovrel::shell
