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

}  // namespace
