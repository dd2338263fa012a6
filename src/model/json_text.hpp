#pragma once
// Pieces of compact JSON text shared by every writer. Pure functions, any thread.

#include <string>
#include <string_view>
#include <vector>

namespace dovrel::model {

// Appends `text` as a JSON string: the quotation mark and the backslash escaped with a
// backslash; U+0000..U+001F as \b \t \n \f \r for those five and \u00XX (lower-case hex)
// for the others; every other byte, U+007F and non-ASCII UTF-8 included, unchanged, but
// each maximal ill-formed UTF-8 sequence is written as U+FFFD (util::lossy_utf8), so that
// the text written is always valid UTF-8, whatever bytes a stored path holds.
void write_json_string(std::string_view text, std::string& out);

// Appends `texts` as a JSON array of strings, each written by write_json_string: ["a","b"].
void write_json_string_list(const std::vector<std::string>& texts, std::string& out);

}  // namespace dovrel::model
