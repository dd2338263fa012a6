#pragma once
// UTF-8: the one reader of a sequence, the writer of a code point, well-formedness and the
// lossy conversion of bytes to text. Pure functions, any thread.
//
// Well-formed means the Unicode Standard's definition: no stray continuation byte, no
// truncated or overlong sequence, no encoded surrogate (U+D800..U+DFFF), nothing above
// U+10FFFF.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dovrel::util {

// The well-formed sequence at `at` of `bytes`: its code point and its length in bytes.
struct Utf8Sequence {
    char32_t code_point = 0;
    std::size_t length = 0;
};

// The sequence that starts at `at`; none when `at` is at or past the end or the bytes there
// are not a well-formed sequence.
std::optional<Utf8Sequence> read_utf8(std::string_view bytes, std::size_t at = 0);

// Appends the encoding of a code point (at most U+10FFFF; surrogates are the caller's care).
void append_utf8(char32_t code_point, std::string& out);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 text, each maximal ill-formed sequence replaced by U+FFFD: how a path
// that is not UTF-8 becomes text for the log.
std::string lossy_utf8(std::string_view bytes);

}  // namespace dovrel::util
