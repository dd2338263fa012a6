#pragma once
// The quoted form in which messages show a path or a text between double quotes.
// Pure function, any thread.

#include <string>
#include <string_view>

namespace dovrel::util {

// A double quote, the text with backslashes doubled, double and single quotes escaped with
// a backslash, tab, CR, LF and NUL as \t \r \n \0, every character that is not printable
// (controls, format characters, surrogates, private use, unassigned code points, line,
// paragraph and space separators other than the blank) or that is Grapheme_Extend written
// as \u{hex} (lower case, no leading zeros), and a closing double quote.
// Bytes that are not valid UTF-8 are written as \x followed by two upper-case hex digits.
std::string quoted(std::string_view text);

}  // namespace dovrel::util
