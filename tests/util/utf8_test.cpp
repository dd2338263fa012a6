#include "util/utf8.hpp"

#include <gtest/gtest.h>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

TEST(Utf8, WellFormedness) {
    struct Case {
        std::string_view bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80", true},
        {"\x80", false},              // stray continuation
        {"\xC3", false},              // truncated
        {"\xC0\xAF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong, three bytes
        {"\xED\xA0\x80", false},      // encoded surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF itself
        {"\xFF", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dovrel::util::is_valid_utf8(c.bytes), c.valid);
}

TEST(Utf8, LossyReplacesEachMaximalIllFormedSequence) {
    using dovrel::util::lossy_utf8;
    EXPECT_EQ(lossy_utf8("/in/caf\xC3\xA9.txt"), "/in/caf\xC3\xA9.txt");
    EXPECT_EQ(lossy_utf8("/in/caf\xE9.txt"), "/in/caf" + std::string(kReplacement) + ".txt");
    // A truncated three-byte sequence is one replacement; two stray bytes are two.
    EXPECT_EQ(lossy_utf8("a\xE6\x97z"), "a" + std::string(kReplacement) + "z");
    EXPECT_EQ(lossy_utf8("\x80\x80"), std::string(kReplacement) + std::string(kReplacement));
    // A surrogate's lead byte ED is good but its second byte is not: three replacements.
    EXPECT_EQ(lossy_utf8("\xED\xA0\x80"),
              std::string(kReplacement) + std::string(kReplacement) + std::string(kReplacement));
}

TEST(Utf8, ReadsOneSequenceAndWritesItBack) {
    struct Case {
        std::string_view bytes;
        std::size_t at;
        char32_t code_point;  // 0 with length 0: not a well-formed sequence there
        std::size_t length;
    };
    const Case cases[] = {
        {"a\xC3\xA9", 0, U'a', 1},
        {"a\xC3\xA9", 1, U'\u00E9', 2},
        {"\xE6\x97\xA5", 0, U'\u65E5', 3},
        {"\xF0\x9F\x98\x80", 0, U'\U0001F600', 4},
        {"\xF4\x8F\xBF\xBF", 0, U'\U0010FFFF', 4},
        {"\xC0\xAF", 0, 0, 0},          // overlong
        {"\xED\xA0\x80", 0, 0, 0},      // encoded surrogate
        {"\xF0\x9F\x98", 0, 0, 0},      // truncated
        {"\xF4\x90\x80\x80", 0, 0, 0},  // above U+10FFFF
        {"a", 1, 0, 0},                 // past the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case at " << c.at << " of " << c.bytes.size());
        const auto sequence = dovrel::util::read_utf8(c.bytes, c.at);
        if (c.length == 0) {
            EXPECT_FALSE(sequence);
            continue;
        }
        ASSERT_TRUE(sequence);
        EXPECT_EQ(sequence->code_point, c.code_point);
        EXPECT_EQ(sequence->length, c.length);
        std::string written;
        dovrel::util::append_utf8(c.code_point, written);
        EXPECT_EQ(written, c.bytes.substr(c.at, c.length));
    }
}

}  // namespace
