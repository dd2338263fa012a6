#pragma once
// Case mapping of file names and condition texts. Pure functions, any thread.
//
// The mappings are the Unicode Standard's full default case conversion as ICU gives it for
// the root locale: no locale tailoring, one character may become several (U+0130 lower-cases
// to "i" and a combining dot above, "ß" upper-cases to "SS"), and capital sigma lower-cases
// to final sigma at the end of a word. No normalisation follows.
//
// File names on Linux are bytes and need not be UTF-8. Only the well-formed UTF-8 runs of a
// text are mapped; every byte outside them (a stray continuation byte, an overlong form, an
// encoded surrogate, a truncated sequence) is copied as it is. So a name such as
// "Caf\xE9.TXT" still lower-cases to "caf\xE9.txt" and can be compared by its bytes.

#include <string>
#include <string_view>

namespace dovrel::engine {

std::string lower_case(std::string_view text);
std::string upper_case(std::string_view text);

}  // namespace dovrel::engine
