#include "model/json_text.hpp"

#include <gtest/gtest.h>

namespace {

std::string written(std::string_view text) {
    std::string out;
    dovrel::model::write_json_string(text, out);
    return out;
}

TEST(WriteJsonString, EscapesOnlyQuotesBackslashesAndControlsAndMendsWhatIsNotUtf8) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"a\"b\\c\td\x01", R"("a\"b\\c\td\u0001")"},
        {std::string_view("\0\b\f\n\r\x1f", 6), R"("\u0000\b\f\n\r\u001f")"},
        {"/\x7f", "\"/\x7f\""},
        {"Ελληνικά 日本", "\"Ελληνικά 日本\""},
        // A stored path that is not UTF-8 reaches the page as valid UTF-8.
        {"/w/caf\xE9.txt", "\"/w/caf\xEF\xBF\xBD.txt\""},
        {"\xF0\x9F\x98\"\xC3", "\"\xEF\xBF\xBD\\\"\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written(c.in), c.out) << c.in;
}

}  // namespace
