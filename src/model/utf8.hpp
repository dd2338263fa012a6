#pragma once
// UTF-8 well-formedness. Pure function, any thread.

#include <string_view>

namespace dovrel::model {

// True when `bytes` is well-formed UTF-8: no stray continuation byte, no truncated or
// overlong sequence, no encoded surrogate (U+D800..U+DFFF), nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace dovrel::model
