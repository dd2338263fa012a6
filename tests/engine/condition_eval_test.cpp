/*
 * Tests the locale-free case mapping, single conditions matched against paths, and condition
 * groups built from them. The small builders wrap each model condition in the Condition variant so
 * every table row fits on one line. Extension and name cases only look at the path text, while the
 * size fixture writes real files into a temporary folder so size conditions read them from disk.
 * Groups are checked on those same files, combining their own conditions first and then their
 * nested groups.
 */
#include "engine/condition_eval.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/text_case.hpp"
#include "support/temp_folder.hpp"

namespace dovrel::engine {
namespace {

using model::Condition;
using model::ConditionGroup;
using model::LogicalOperator;
using model::StringOperator;
using testing::TempFolder;
using testing::write_file;

Condition ext(StringOperator op, std::string value) {
    return model::FileExtension{op, std::move(value)};
}
Condition name(StringOperator op, std::string pattern) {
    return model::FileName{op, std::move(pattern)};
}
Condition size(model::NumericOperator op, std::uint64_t bytes) {
    return model::FileSize{op, bytes};
}
// In the group table this condition is false for a file that was just written. An And of it alone
// is false, an Or needs another member to hold, and a Not of it is true.
Condition date() {
    return model::DateModified{model::DateOperator::Within, model::Relative{7}};
}

// lower_case and upper_case use the full default mapping, so one character can become several, as
// with the upper-cased rows. Runs of bytes that are not well-formed UTF-8 pass through unchanged,
// while the valid text around them is still mapped.
TEST(TextCase, FullDefaultMappingWithoutLocale) {
    struct Case {
        std::string_view in, lower, upper;
    };
    const Case cases[] = {
        {"Report.PDF", "report.pdf", "REPORT.PDF"},
        // U+0130 lower-cases to "i" and U+0307 in the root locale (not Turkish "i").
        {"\xc4\xb0stanbul", "i\xcc\x87stanbul", "\xc4\xb0STANBUL"},
        // Capital sigma at the end of a word becomes final sigma.
        {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82",
         "\xce\x9f\xce\x94\xce\x9f\xce\xa3"},
        {"\xce\xa3\xce\x91", "\xcf\x83\xce\xb1", "\xce\xa3\xce\x91"},
        {"stra\xc3\x9f"
         "e",
         "stra\xc3\x9f"
         "e",
         "STRASSE"},
        // Bytes outside well-formed UTF-8 stay as they are; the text around them is mapped.
        {"Caf\xe9.TXT", "caf\xe9.txt", "CAF\xe9.TXT"},
        {"A\xed\xa0\x80Z", "a\xed\xa0\x80z", "A\xed\xa0\x80Z"},  // an encoded surrogate
        {"\xc3", "\xc3", "\xc3"},                                // a cut-off sequence
    };
    // Each row checks both directions on the same input, so a single row covers lower- and
    // upper-casing of its text.
    for (const auto& c : cases) {
        EXPECT_EQ(lower_case(c.in), c.lower) << c.in;
        EXPECT_EQ(upper_case(c.in), c.upper) << c.in;
    }
}

// Both sides are case-folded before they are compared. The extension is the text after the last
// dot of the file name: a leading dot starts none, and a trailing dot gives the empty extension. A
// trailing slash still lets the last name be found, and a path with no file name compares as empty
// text.
TEST(EvaluateCondition, ExtensionAndNameTable) {
    using enum StringOperator;
    struct Case {
        Condition condition;
        std::string_view path;
        bool expected;
    };
    const Case cases[] = {
        {ext(Is, "PDF"), "/in/scan.pdf", true},
        {ext(Is, "pdf"), "/in/SCAN.Pdf", true},
        {ext(Is, "pdf"), "/in/scan.pdf.bak", false},
        {ext(Is, "pdf"), "/in/pdf", false},
        {ext(Is, ".pdf"), "/in/scan.pdf", false},  // the dot is not taken off the value
        {ext(IsNot, ".pdf"), "/in/scan.pdf", true},
        {ext(Is, "gz"), "/in/archive.tar.gz", true},
        {ext(Is, "tar.gz"), "/in/archive.tar.gz", false},
        {ext(Is, ""), "/in/README", true},
        {ext(Is, ""), "/in/.profile", true},  // a leading dot starts no extension
        {ext(Is, "profile"), "/in/.profile", false},
        {ext(Is, ""), "/in/notes.", true},
        {ext(IsNot, ""), "/in/notes.", false},
        {ext(IsNot, ""), "/in/a.txt", true},
        {name(Is, "report.pdf"), "/docs/REPORT.PDF", true},
        {name(Is, "report.pdf"), "/docs/REPORT.PDF/", true},
        {name(StartsWith, "report"), "/docs/Report 2024.docx", true},
        {name(EndsWith, ".pdf"), "/docs/a.PDF", true},
        {name(Contains, "port 20"), "/docs/Report 2024.docx", true},
        {name(Contains, "a.pdf.x"), "/docs/a.pdf", false},  // longer than the subject
        {name(StartsWith, "a.pdf.x"), "/docs/a.pdf", false},
        {name(EndsWith, "xa.pdf"), "/docs/a.pdf", false},
        {name(Is, ""), "/docs/..", true},  // no file name: the empty text
        {name(IsNot, "x"), "/", true},
        // Case folding of both sides, several characters for one.
        {name(Is, "i\xcc\x87stanbul.txt"), "/in/\xc4\xb0STANBUL.TXT", true},
        {name(Is, "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"), "/in/\xce\x9f\xce\x94\xce\x9f\xce\xa3",
         true},
        {name(Is, "\xce\xbf\xce\xb4\xce\xbf\xcf\x83"), "/in/\xce\x9f\xce\x94\xce\x9f\xce\xa3",
         false},
        // Not UTF-8: the valid parts fold, the bytes compare as they are.
        {name(StartsWith, "caf"), "/in/CAF\xe9.txt", true},
        {name(Is, "caf\xe9.txt"), "/in/CAF\xe9.TXT", true},
        {ext(Is, "txt"), "/in/caf\xe9.TXT", true},
    };
    // (&c - cases) is the row's index in the table, so a failure message names the row that broke.
    for (const auto& c : cases)
        EXPECT_EQ(evaluate_condition(c.condition, c.path), c.expected)
            << c.path << " / case " << (&c - cases);
}

// Empty text is a prefix, suffix and substring of any name. This holds even for names whose bytes
// are not UTF-8, a name with only a leading dot, and the root, which has no name at all.
TEST(EvaluateCondition, EmptyTextMatchesEveryNameForContainsAndAffixes) {
    using enum StringOperator;
    for (const auto path : {"/in/a.txt", "/in/\xff\xfe", "/in/.profile", "/"}) {
        EXPECT_TRUE(evaluate_condition(name(Contains, ""), path)) << path;
        EXPECT_TRUE(evaluate_condition(name(StartsWith, ""), path)) << path;
        EXPECT_TRUE(evaluate_condition(ext(EndsWith, ""), path)) << path;
    }
}

// The 0-byte and 20-byte files sit at the two edges the size table probes. The missing path is
// never created, so its size cannot be read.
class SizeConditions : public ::testing::Test {
  protected:
    // An ASSERT here aborts the test before anything is written when the temporary folder could
    // not be made.
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        write_file(empty, "");
        write_file(twenty, std::string(20, 'x'));
    }
    TempFolder dir;
    // These initialisers use dir, so they depend on dir being declared first.
    std::filesystem::path empty = dir / "empty.bin";
    std::filesystem::path twenty = dir / "twenty.txt";
    std::filesystem::path missing = dir / "gone.txt";
};

// A size that cannot be read counts as zero, which makes Equals 0 and LessThan 1 true for the
// missing file. GreaterThan max can never hold, because no size exceeds the largest uint64_t.
TEST_F(SizeConditions, ComparesTheSizeAndTakesZeroWhenItCannotBeRead) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    using model::Between;
    using model::Equals;
    using model::GreaterThan;
    using model::LessThan;
    struct Case {
        Condition condition;
        const std::filesystem::path* path;
        bool expected;
    };
    const Case cases[] = {
        {size(GreaterThan{}, 0), &empty, false},    {size(Equals{}, 0), &empty, true},
        {size(Equals{}, 20), &twenty, true},        {size(GreaterThan{}, 19), &twenty, true},
        {size(GreaterThan{}, 20), &twenty, false},  {size(LessThan{}, 21), &twenty, true},
        {size(LessThan{}, 20), &twenty, false},     {size(Equals{}, 0), &missing, true},
        {size(LessThan{}, 1), &missing, true},      {size(LessThan{}, 0), &twenty, false},
        {size(GreaterThan{}, max), &twenty, false}, {size(Between{0, max}, 0), &twenty, false},
        {size(Between{0, max}, 0), &empty, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(evaluate_condition(c.condition, *c.path), c.expected)
            << *c.path << " / case " << (&c - cases);
}

// The size is read through the link, so the link reports the 20 bytes of its target.
TEST_F(SizeConditions, FollowsLinksAndRefusesPathsWithNul) {
    const auto link = dir / "link.txt";
    std::filesystem::create_symlink(twenty, link);
    EXPECT_TRUE(evaluate_condition(size(model::Equals{}, 20), link));
    // With a NUL the C library would read "twenty.txt" itself; the size counts as unreadable.
    std::string with_nul = twenty.native();
    with_nul += std::string_view("\0.x", 3);
    // The path with a NUL is treated as unreadable, and its size is taken as zero.
    EXPECT_TRUE(evaluate_condition(size(model::Equals{}, 0), std::filesystem::path(with_nul)));
}

// An And with no members is true and an Or with no members is false. A Not is true when none of
// its own conditions hold, and its nested groups do not change the result.
TEST_F(SizeConditions, GroupsCombineConditionsThenNestedGroups) {
    using enum LogicalOperator;
    // These two empty groups are reused as nested members with a fixed result, true and false.
    const ConditionGroup matches_all{And, {}, {}};
    const ConditionGroup matches_none{Or, {}, {}};
    const auto pdf = dir / "a.pdf";
    write_file(pdf, std::string(20, 'x'));
    struct Case {
        ConditionGroup group;
        const std::filesystem::path* path;
        bool expected;
    };
    const Case cases[] = {
        {matches_all, &twenty, true},
        {matches_none, &twenty, false},
        {{Not, {}, {}}, &twenty, true},
        {{Not, {}, {matches_none}}, &twenty, true},
        {{Not, {}, {matches_all}}, &twenty, true},  // nested groups of Not are never read
        {{Not, {ext(StringOperator::Is, "pdf"), size(model::LessThan{}, 10)}, {}}, &twenty, true},
        {{Not, {ext(StringOperator::Is, "pdf"), size(model::LessThan{}, 10)}, {}}, &pdf, false},
        {{And, {ext(StringOperator::Is, "txt")}, {matches_none}}, &twenty, false},
        {{And,
          {ext(StringOperator::Is, "txt")},
          {matches_all, {Or, {ext(StringOperator::Is, "x"), size(model::Equals{}, 20)}, {}}}},
         &twenty,
         true},
        {{Or, {ext(StringOperator::Is, "pdf")}, {matches_none, matches_all}}, &twenty, true},
        {{Or, {ext(StringOperator::Is, "pdf")}, {matches_none}}, &twenty, false},
        {{And, {date()}, {}}, &twenty, false},
        {{Or, {date(), ext(StringOperator::Is, "txt")}, {}}, &twenty, true},
        {{Not, {date()}, {}}, &twenty, true},
        {{Not, {}, {{And, {}, {{Not, {ext(StringOperator::Is, "txt")}, {}}}}}}, &twenty, true},
        {{And, {}, {{Not, {ext(StringOperator::Is, "txt")}, {}}}}, &twenty, false},
        {{And, {}, {{And, {}, {{Not, {ext(StringOperator::Is, "pdf")}, {}}}}}}, &twenty, true},
    };
    // The nested rows combine a group's conditions and its nested groups under the same operator.
    // For example, an And with a txt condition and the false group gives false.
    for (const auto& c : cases)
        EXPECT_EQ(evaluate_group(c.group, *c.path), c.expected) << "case " << (&c - cases);
}

}  // namespace
}  // namespace dovrel::engine
