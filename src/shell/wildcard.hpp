#pragma once
// Wildcard patterns as the permission set writes them for window labels and URLs.
// Pure function, any thread.
//
// "*" matches any run of bytes, the empty run and "/" included; every other byte matches
// only itself (case-sensitive, byte for byte). There is no escape and no other wildcard.

#include <string_view>

namespace dovrel::shell {

[[nodiscard]] bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace dovrel::shell
