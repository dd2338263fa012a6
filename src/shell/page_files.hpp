#pragma once
// Which stored page file answers a request of the page scheme, and with which content type.
// Pure functions over an EmbeddedAssets, any thread.
//
// The chain for a request path (already percent-decoded, without query or fragment):
//   "" and "/"  -> "/index.html"
//   otherwise the path with a leading "/" (added when missing), then that path + ".html",
//   then that path + "/index.html" (a trailing "/" is not doubled), and last "/index.html",
//   so that an unknown path shows the page. The first key that is in the table and
//   decompresses is served.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/embedded_assets.hpp"

namespace dovrel::shell {

struct PageFile {
    std::string key;  // the table key that answered
    std::vector<std::uint8_t> bytes;
    std::string_view content_type;
};

// The keys tried for `path`, in order.
[[nodiscard]] std::vector<std::string> page_file_candidates(std::string_view path);

// The file that answers `path`; nullopt only when not even "/index.html" is there.
[[nodiscard]] std::optional<PageFile> find_page_file(const EmbeddedAssets& assets,
                                                     std::string_view path);

// The content type by the key's extension (case-insensitive): "text/html", "text/javascript",
// "text/css", "image/png", "image/svg+xml", and the other kinds a built page carries; unknown
// kinds are "application/octet-stream".
[[nodiscard]] std::string_view content_type_for(std::string_view key);

}  // namespace dovrel::shell
