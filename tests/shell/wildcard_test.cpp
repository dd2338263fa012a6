/*
 * Tests wildcard_match, a whole-string, case-sensitive match in which only "*" is special.
 */
#include "shell/wildcard.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Wildcard, StarMatchesAnyRunAndEverythingElseMatchesItself) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    // A star matches any run, the empty one included, and the last literal must reach the end of
    // the text: "*ab*cd" fails on "abxabce" because it ends in "ce". Question marks and brackets
    // match only themselves, and multi-byte characters compare byte by byte.
    const Case cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main", "mai", false},
        {"main", "", false},
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "any/thing at all", true},
        {"**", "x", true},
        {"https://*", "https://example.com/a/b", true},
        {"https://*", "https://", true},
        {"https://*", "http://example.com", false},
        {"mailto:*", "mailto:", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "abc", true},
        {"a*b*c", "acb", false},
        {"*ab*cd", "abxabcd", true},
        {"*ab*cd", "abxabce", false},
        {"*a", "bbba", true},
        {"a*", "ba", false},
        {"?", "x", false},
        {"a?c", "a?c", true},
        {"[ab]", "a", false},
        {"\xc3\xa9*", "\xc3\xa9t\xc3\xa9", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dovrel::shell::wildcard_match(c.pattern, c.text), c.matches)
            << c.pattern << " ~ " << c.text;
}

}  // namespace
