#pragma once
// Serving the stored page files to the web view through the program's own scheme.

#include <webkit2/webkit2.h>

#include "shell/embedded_assets.hpp"

namespace dovrel::shell {

// Registers the page scheme on `context`, as a secure and CORS-enabled scheme, answered from
// `assets` with the fallback chain and content types of page_files.hpp, each file with the
// content-security policy of page_scheme.hpp. A request for another host than "localhost", or one
// that not even the page document answers, fails as not found. `assets` must outlive the
// context.
void register_page_scheme(WebKitWebContext* context, const EmbeddedAssets& assets);

}  // namespace dovrel::shell
