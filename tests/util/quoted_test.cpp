#include "util/quoted.hpp"

#include <gtest/gtest.h>

namespace {

using dovrel::util::quoted;

struct Case {
    std::string_view in;
    std::string_view out;
};

// Taking the array by reference lets N be deduced, so each table can be passed without a count.
// The expected text is streamed to name the failing case.
template <std::size_t N>
void expect_all(const Case (&cases)[N]) {
    for (const auto& c : cases)
        EXPECT_EQ(quoted(c.in), c.out) << c.out;
}

TEST(Quoted, EscapesBackslashesQuotesAndTheNamedControls) {
    // The NUL case builds its string_view with an explicit length of 3, since a plain literal
    // would end at the NUL. The apostrophe is escaped just as the double quote is.
    const Case cases[] = {
        {"", R"("")"},
        {"/home/ann/Inbox/a.txt", R"("/home/ann/Inbox/a.txt")"},
        {R"(C:\Inbox\a.txt)", R"("C:\\Inbox\\a.txt")"},
        {R"(say "hi" it's)", R"("say \"hi\" it\'s")"},
        {"a\tb\rc\nd", R"("a\tb\rc\nd")"},
        {std::string_view("a\0b", 3), R"("a\0b")"},
        {"a b", R"("a b")"},
    };
    expect_all(cases);
}

TEST(Quoted, WritesUnprintableCharactersAsCodePoints) {
    const Case cases[] = {
        // Other controls, C0 and C1 and DEL.
        {"\x01", R"("\u{1}")"},
        {"\x1b[0m", R"("\u{1b}[0m")"},
        {"\x7f", R"("\u{7f}")"},
        {"\xc2\x85", R"("\u{85}")"},
        // Separators other than the blank.
        {"a\xc2\xa0z", R"("a\u{a0}z")"},
        {"\xe2\x80\x83", R"("\u{2003}")"},
        {"\xe3\x80\x80", R"("\u{3000}")"},
        {"\xe2\x80\xa8", R"("\u{2028}")"},
        {"\xe2\x80\xa9", R"("\u{2029}")"},
        // Format characters.
        {"\xc2\xad", R"("\u{ad}")"},
        {"\xe2\x80\x8b", R"("\u{200b}")"},
        {"\xe2\x80\xae"
         "cod.exe",
         R"("\u{202e}cod.exe")"},
        {"\xef\xbb\xbf", R"("\u{feff}")"},
        // Private use and unassigned code points, noncharacters included.
        {"\xee\x80\x80", R"("\u{e000}")"},
        {"\xf3\xb0\x80\x80", R"("\u{f0000}")"},
        {"\xcd\xb8", R"("\u{378}")"},
        {"\xf4\x8f\xbf\xbf", R"("\u{10ffff}")"},
        {"\xef\xbf\xbe", R"("\u{fffe}")"},
    };
    expect_all(cases);
}

TEST(Quoted, WritesGraphemeExtendCharactersAsCodePoints) {
    // A combining mark is escaped whether or not it follows a base character, and the base
    // character itself is kept as it is.
    const Case cases[] = {
        {"e\xcc\x81", R"("e\u{301}")"},
        {"\xcc\x81", R"("\u{301}")"},
        {"\xe2\x80\x8d", R"("\u{200d}")"},
        {"\xe2\x9d\xa4\xef\xb8\x8f", "\"\xe2\x9d\xa4\\u{fe0f}\""},
        // A spacing mark that is Grapheme_Extend, and one that is not (kept).
        {"\xe0\xa6\xbe", R"("\u{9be}")"},
        {"\xe0\xa4\x83", "\"\xe0\xa4\x83\""},
    };
    expect_all(cases);
}

TEST(Quoted, KeepsPrintableTextOfAnyScript) {
    const Case cases[] = {
        {"Ελληνικά", "\"Ελληνικά\""},
        {"日本語のファイル.txt", "\"日本語のファイル.txt\""},
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
        {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
        {"€ ½ №", "\"€ ½ №\""},
    };
    expect_all(cases);
}

TEST(Quoted, WritesBytesThatAreNotUtf8InUpperCaseHex) {
    // Each stray or cut-short byte gets its own \x escape, and any valid text after it is kept: in
    // the last case the two-byte character after \xFE stays as bytes.
    const Case cases[] = {
        {"\xff", R"("\xFF")"},
        {"a\xc3", R"("a\xC3")"},
        {"\xc3(", R"("\xC3(")"},
        {"\xe2\x82"
         "A",
         R"("\xE2\x82A")"},
        {"\x80\xbf", R"("\x80\xBF")"},
        {"\xc0\xaf", R"("\xC0\xAF")"},
        {"\xed\xa0\x80", R"("\xED\xA0\x80")"},
        {"\xf4\x90\x80\x80", R"("\xF4\x90\x80\x80")"},
        {"\xf0\x9f\x98", R"("\xF0\x9F\x98")"},
        {"ok\xfe\xc3\xa9", "\"ok\\xFE\xc3\xa9\""},
    };
    expect_all(cases);
}

}  // namespace
