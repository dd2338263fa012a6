#pragma once
// UTF-8 well-formedness and the lossy conversion of bytes to text. Pure functions, any
// thread.

#include <string>
#include <string_view>

namespace dovrel::util {

// True when `bytes` is well-formed UTF-8: no stray continuation byte, no truncated or
// overlong sequence, no encoded surrogate (U+D800..U+DFFF), nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 text, each maximal ill-formed sequence replaced by U+FFFD (the Unicode
// Standard's recommended practice): how a path that is not UTF-8 becomes text for the log.
std::string lossy_utf8(std::string_view bytes);

}  // namespace dovrel::util
