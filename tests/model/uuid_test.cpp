/*
 * Checks that the UUID helpers agree with each other. parse_uuid must read the hyphenated, bare
 * 32-digit, braced and urn:uuid: forms, in any letter case, into the same 16 bytes, and
 * format_uuid must write them back as lowercase hyphenated text. new_uuid_v4 must produce distinct
 * ids with the version and variant bits set, and each must survive a format-then-parse round trip.
 * The failure tests pin every error message word for word, so any change to the parser's wording,
 * or to the order in which it checks characters, group count and group lengths, shows up here.
 */
#include "model/uuid.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using dovrel::model::format_uuid;
using dovrel::model::new_uuid_v4;
using dovrel::model::parse_uuid;
using dovrel::model::Uuid;

// The text format_uuid must write for kId, whichever of the accepted forms was parsed.
constexpr std::string_view kLower = "67e55044-10b1-426f-9247-bb680e5fe0c8";
// The same identifier as kLower, byte by byte in text order: each pair of hex digits is one byte,
// so the first group "67e55044" gives the first four bytes.
constexpr Uuid kId{{0x67, 0xe5, 0x50, 0x44, 0x10, 0xb1, 0x42, 0x6f, 0x92, 0x47, 0xbb, 0x68, 0x0e,
                    0x5f, 0xe0, 0xc8}};

TEST(ParseUuid, ReadsEveryFormInEitherCase) {
    // Mixed case within one string is accepted too (fourth entry); the braced and prefixed forms
    // keep their hyphens, the bare form has none.
    const std::string_view forms[] = {
        "67e55044-10b1-426f-9247-bb680e5fe0c8",
        "67E55044-10B1-426F-9247-BB680E5FE0C8",
        "67e5504410b1426f9247bb680e5fe0c8",
        "67E5504410b1426F9247BB680e5fe0C8",
        "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
        "{67E55044-10B1-426F-9247-BB680E5FE0C8}",
        "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
        "urn:uuid:67E55044-10B1-426F-9247-BB680E5FE0C8",
    };
    for (auto form : forms) {
        auto id = parse_uuid(form);
        // ASSERT ends the whole test at the first form that fails, because the following lines
        // dereference id; the parser's error text is printed to show why.
        ASSERT_TRUE(id.has_value()) << form << ": " << id.error();
        EXPECT_EQ(*id, kId) << form;
        // Every accepted form normalises to one text, so this also checks that braces and prefix
        // are dropped and letters lowercased.
        EXPECT_EQ(format_uuid(*id), kLower) << form;
    }
}

TEST(ParseUuid, AcceptsAnyVersionAndVariantIncludingNilAndMax) {
    // Neither the all-zero value nor the all-ones value below has the version and variant that
    // new_uuid_v4 sets, so accepting them shows the parser does not check those bits.
    EXPECT_EQ(parse_uuid("00000000-0000-0000-0000-000000000000"), Uuid{});
    Uuid max;
    max.bytes.fill(0xff);
    EXPECT_EQ(parse_uuid("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"), max);
    EXPECT_EQ(format_uuid(max), "ffffffff-ffff-ffff-ffff-ffffffffffff");
    // The third group starts with 1 and the fourth with 1, so this is neither version 4 nor the
    // variant new_uuid_v4 produces, yet it still parses.
    EXPECT_TRUE(parse_uuid("12345678-1234-1234-1234-123456789abc").has_value());
}

TEST(ParseUuid, ExplainsEachFailure) {
    // Shared start of every invalid-character message; each case appends the offending character
    // in backticks and its 1-based byte position.
    const std::string bad_char =
        "invalid character: expected an optional prefix of `urn:uuid:` followed by "
        "[0-9a-fA-F-], found ";
    // One rejected text and the exact message parse_uuid must return for it.
    struct Case {
        std::string_view text;
        std::string explanation;
    };
    // A bad character is reported first, then a wrong group count, then the first wrong group
    // length; text with no hyphen, braces or prefix only gets the 32-length check. For example,
    // "----" has 4 hyphens, so 5 groups, and fails on an empty group 0, while "--------" fails
    // earlier on a count of 9. The prefix is matched only in lowercase and braces only as a pair,
    // so "URN:UUID:" and an unclosed "{" fail on their first character.
    const Case cases[] = {
        // Lengths without hyphens, braces or prefix.
        {"", "invalid length: expected length 32 for simple format, found 0"},
        {"1234", "invalid length: expected length 32 for simple format, found 4"},
        {"67e5504410b1426f9247bb680e5fe0c",
         "invalid length: expected length 32 for simple format, found 31"},
        {"67e5504410b1426f9247bb680e5fe0c8a",
         "invalid length: expected length 32 for simple format, found 33"},
        // Invalid characters, positions in bytes from 1 over the whole text.
        {"67e5504410b1426f9247bb680e5fe0cZ", bad_char + "`Z` at 32"},
        {"67e55044-10b1-426f-9247-bb680e5fe0cg", bad_char + "`g` at 36"},
        {"{67e55044-10b1-426f-9247-bb680e5fe0cZ}", bad_char + "`Z` at 37"},
        {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0cZ", bad_char + "`Z` at 45"},
        {"urn:uuid:x", bad_char + "`x` at 10"},
        {"{x}", bad_char + "`x` at 2"},
        {"URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8", bad_char + "`U` at 1"},
        {"{67e55044-10b1-426f-9247-bb680e5fe0c8", bad_char + "`{` at 1"},
        {"(67e55044-10b1-426f-9247-bb680e5fe0c8)", bad_char + "`(` at 1"},
        {"{urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8}", bad_char + "`u` at 2"},
        {" 67e5504410b1426f9247bb680e5fe0c8", bad_char + "` ` at 1"},
        // A character is shown whole, its position is that of its first byte.
        {"67e55044-10b1-426f-9247-bb680e5f\xc3\xa9"
         "0c8",
         bad_char + "`\xc3\xa9` at 33"},
        {"ab\xe6\x97\xa5", bad_char + "`\xe6\x97\xa5` at 3"},
        {"{\xf0\x9f\x98\x80}", bad_char + "`\xf0\x9f\x98\x80` at 2"},
        // A character beats a hyphen or length fault that comes before it.
        {"67e5504-410b1-426f-9247-bb680e5fe0cx", bad_char + "`x` at 36"},
        // Bytes that are not UTF-8 are shown as U+FFFD.
        {"\xff", bad_char + "`\xef\xbf\xbd` at 1"},
        {"1234\xc3", bad_char + "`\xef\xbf\xbd` at 5"},
        // Group counts: hyphens + 1; braces or prefix mean hyphenated even without hyphens.
        {"-", "invalid group count: expected 5, found 2"},
        {"67e55044-10b1-426f-9247", "invalid group count: expected 5, found 4"},
        {"67e55044-10b1-426f-9247-bb68-0e5fe0c8", "invalid group count: expected 5, found 6"},
        {"67e5504410b1426f9247bb680e5fe0c8-", "invalid group count: expected 5, found 2"},
        {"{67e5504410b1426f9247bb680e5fe0c8}", "invalid group count: expected 5, found 1"},
        {"{}", "invalid group count: expected 5, found 1"},
        {"urn:uuid:", "invalid group count: expected 5, found 1"},
        {"urn:uuid:67e5504410b1426f9247bb680e5fe0c8", "invalid group count: expected 5, found 1"},
        // The first group of a wrong length, counted from 0.
        {"67e5504-410b1-426f-9247-bb680e5fe0c8",
         "invalid group length in group 0: expected 8, found 7"},
        {"67e55044-10b-1426f-9247-bb680e5fe0c8",
         "invalid group length in group 1: expected 4, found 3"},
        {"67e55044-10b1-426-f9247-bb680e5fe0c8",
         "invalid group length in group 2: expected 4, found 3"},
        {"67e55044-10b1-426f-924-7bb680e5fe0c8",
         "invalid group length in group 3: expected 4, found 3"},
        {"67e55044-10b1-426f-9247-bb680e5fe0c",
         "invalid group length in group 4: expected 12, found 11"},
        {"67e55044-10b1-426f-9247-bb680e5f",
         "invalid group length in group 4: expected 12, found 8"},
        {"{67e55044-10b1-426f-9247-bb680e5fe0c}",
         "invalid group length in group 4: expected 12, found 11"},
        {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8a",
         "invalid group length in group 4: expected 12, found 13"},
        {"--------", "invalid group count: expected 5, found 9"},
        {"----", "invalid group length in group 0: expected 8, found 0"},
    };
    for (const auto& c : cases) {
        auto id = parse_uuid(c.text);
        // ASSERT_FALSE ends the test at the first text that parses, since error() may only be read
        // on a failed result.
        ASSERT_FALSE(id.has_value()) << c.text;
        EXPECT_EQ(id.error(), c.explanation) << c.text;
    }
}

TEST(NewUuidV4, IsRandomVersion4WithTheRfc4122Variant) {
    std::set<Uuid> seen;
    // Sixty-four draws; the set below counts how many are distinct.
    for (int i = 0; i < 64; ++i) {
        const Uuid id = new_uuid_v4();
        // The high nibble of byte 6 is the version, which must be 4.
        EXPECT_EQ(id.bytes[6] >> 4, 4);
        // The top two bits of byte 8 are the variant, which must be binary 10.
        EXPECT_EQ(id.bytes[8] >> 6, 0b10);
        const std::string text = format_uuid(id);
        EXPECT_EQ(text.size(), 36u);
        // Index 14 is the first digit of the third group (8 digits, a hyphen, 4 digits and a
        // hyphen come before it), which is the high nibble of byte 6, so the text shows the
        // version as well.
        EXPECT_EQ(text[14], '4');
        EXPECT_EQ(parse_uuid(text), id);
        seen.insert(id);
    }
    // The set orders values with Uuid's comparison, so 64 entries means no two draws were equal.
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
