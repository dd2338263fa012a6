/*
 * Tests the rule JSON reader and writer. read_rule, read_condition_group and read_action_list
 * return either a value or a message ending in " at line L column C", and the writers append
 * compact text to a string. Test texts start from base_fields, a valid rule whose members
 * rule_with can swap or drop one at a time. expect_cases checks each failing text's message and
 * position, taking the column from a substring of the text. The cases cover syntax, wrong kinds,
 * number ranges, array forms, required and duplicate keys, union forms, id and date forms, nesting
 * limits and round trips.
 */
#include "model/rule_json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace dovrel::model;

// This is the id of every rule built here. Its lower-case hyphenated spelling is also the form the
// writer gives back, which lets rule_text() equal written output.
constexpr std::string_view kId = "6f1c1b3e-8a2b-4c6d-9e0f-1a2b3c4d5e6f";

// One member of a rule object. value is raw JSON text, so strings carry their own quotes, and any
// value, valid or not, can be put in its place.
struct Field {
    std::string_view key;
    std::string value;
};

// The fields of a valid rule text in declaration order, as key and JSON value text.
std::vector<Field> base_fields() {
    // The keys, their order and the compact values match what write_rule produces for this rule,
    // so rule_text() compares equal to written text. RecordsInArrayFormCountTheirElements also
    // reuses this order as the positions of the array form.
    return {
        {"id", "\"" + std::string(kId) + "\""},
        {"folder_id", R"("/home/u/Inbox")"},
        {"name", R"("Tidy")"},
        {"enabled", "true"},
        {"priority", "0"},
        {"conditions", R"({"operator":"And","conditions":[],"nested_groups":[]})"},
        {"actions", "[]"},
        {"created_at", R"("2024-05-01T10:00:00Z")"},
        {"modified_at", R"("2024-05-01T10:00:00Z")"},
    };
}

std::string object_of(const std::vector<Field>& fields) {
    std::string text = "{";
    for (const auto& f : fields) {
        // text starts as "{", so a comma goes before every member but the first:
        // {{"a","1"},{"b","2"}} gives {"a":1,"b":2}, with no spaces.
        if (text.size() > 1)
            text += ",";
        text += "\"" + std::string(f.key) + "\":" + f.value;
    }
    return text + "}";
}

// A valid rule text with one field's value replaced, or left out when `value` is empty.
std::string rule_with(std::string_view key, std::optional<std::string> value) {
    // Works on a fresh copy of the base fields. A key that is not among them changes nothing, and
    // a nullopt value drops the matching member so the reader finds it missing.
    auto fields = base_fields();
    std::vector<Field> kept;
    for (auto& f : fields) {
        if (f.key == key) {
            if (!value)
                continue;
            f.value = *value;
        }
        kept.push_back(f);
    }
    return object_of(kept);
}

// The base rule text unchanged; other tests compare written output with it byte for byte.
std::string rule_text() {
    return object_of(base_fields());
}

// A rule whose root group holds `conditions` (JSON text of the list's elements).
std::string rule_with_conditions(std::string_view conditions) {
    // The root group is an And group, so the caller writes only the elements of its conditions
    // list, separated by commas.
    return rule_with("conditions", R"({"operator":"And","conditions":[)" + std::string(conditions) +
                                       R"(],"nested_groups":[]})");
}

// A standalone group text for Reader::Group whose conditions list holds the one given element.
std::string group_with_condition(std::string_view condition) {
    return R"({"operator":"Or","conditions":[)" + std::string(condition) +
           R"(],"nested_groups":[]})";
}

// Chooses which of the three read entry points a Case goes through.
enum class Reader { Rule, Group, Actions };

// Returns nullopt on success, so a case whose text unexpectedly reads fails the comparison in
// expect_cases rather than passing. Otherwise it returns the reader's full error text.
std::optional<std::string> failure(Reader reader, std::string_view text) {
    switch (reader) {
        case Reader::Rule: {
            auto r = read_rule(text);
            return r ? std::nullopt : std::optional(r.error());
        }
        case Reader::Group: {
            auto r = read_condition_group(text);
            return r ? std::nullopt : std::optional(r.error());
        }
        case Reader::Actions: {
            auto r = read_action_list(text);
            return r ? std::nullopt : std::optional(r.error());
        }
    }
    // Reached only for a value outside the three enumerators.
    return std::nullopt;
}

std::string at(std::size_t line, std::size_t column) {
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// One expected failure: which reader to use, the text, and the message and position the reader
// must report.
struct Case {
    Reader reader;
    std::string text;
    // The message without its position suffix.
    std::string core;
    // The position: just past the first occurrence of `past` in the text, or, when `past`
    // is empty, line 1 and `column`.
    std::string past;
    // Used only when past is empty; otherwise expect_cases replaces it with the derived column.
    std::size_t column = 0;
};

void expect_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        std::size_t column = c.column;
        if (!c.past.empty()) {
            // The derived column is the index just past the match, which equals the one-based
            // column of the last byte of past. For rule_with("enabled", "fals") with past "fals,",
            // it lands on the comma, where the reader found that fals was no keyword.
            const auto found = c.text.find(c.past);
            // ASSERT returns from this helper when the substring is missing, so the later cases in
            // the list are skipped and the test is marked failed.
            ASSERT_NE(found, std::string::npos) << c.text;
            column = found + c.past.size();
        }
        EXPECT_EQ(failure(c.reader, c.text), c.core + at(1, column)) << c.text;
    }
}

TEST(ReadRuleJson, SyntaxFaultsAreNamedAndPlaced) {
    expect_cases({
        {Reader::Rule, "", "EOF while parsing a value", "", 0},
        {Reader::Rule, "  \t", "EOF while parsing a value", "", 3},
        {Reader::Rule, "\xEF\xBB\xBF{}", "expected value", "", 1},
        {Reader::Rule, "{", "EOF while parsing an object", "", 1},
        {Reader::Actions, "[", "EOF while parsing a list", "", 1},
        {Reader::Actions, R"(["Delete")", "EOF while parsing a list", "", 9},
        {Reader::Actions, R"(["Delete",)", "EOF while parsing a value", "", 10},
        {Reader::Group, R"({"operator":"And")", "EOF while parsing an object", "", 17},
        {Reader::Group, R"({"operator")", "EOF while parsing an object", "", 11},
        {Reader::Group, R"({"x":)", "EOF while parsing a value", "", 5},
        {Reader::Actions, R"(["Del)", "EOF while parsing a string", "", 5},
        {Reader::Actions, R"(["\u12")", "EOF while parsing a string", "", 7},
        {Reader::Actions, R"(["\)", "EOF while parsing a string", "", 3},
        {Reader::Group, R"({"operator" "And"})", "expected `:`", "", 13},
        {Reader::Actions, R"(["Delete" "Delete"])", "expected `,` or `]`", "", 11},
        {Reader::Group, R"({"operator":"And" "x":1})", "expected `,` or `}`", "", 19},
        {Reader::Group, R"({"x":nul})", "expected ident", "", 9},
        {Reader::Group, R"({"x":tru)", "EOF while parsing a value", "", 8},
        {Reader::Rule, rule_with("enabled", "fals"), "expected ident", "fals,", 0},
        {Reader::Actions, "[,]", "expected value", "", 2},
        {Reader::Group, R"({"x":})", "expected value", "", 6},
        {Reader::Actions, R"(["\x"])", "invalid escape", "", 4},
        {Reader::Actions, R"(["\u12G4"])", "invalid escape", "", 7},
        {Reader::Group, R"({"x":01})", "invalid number", "", 7},
        {Reader::Group, R"({"x":-})", "invalid number", "", 7},
        {Reader::Group, R"({"x":1.})", "invalid number", "", 8},
        {Reader::Group, R"({"x":1.)", "EOF while parsing a value", "", 7},
        {Reader::Group, R"({"x":1e+})", "invalid number", "", 9},
        {Reader::Group, R"({"x":-)", "EOF while parsing a value", "", 6},
        {Reader::Actions, R"([{"Move":{"destination":1e400}}])", "number out of range", "1e400", 0},
        {Reader::Actions, R"([{"Move":{"destination":-1)" + std::string(400, '0') + "}}]",
         "number out of range", std::string(400, '0'), 0},
        {Reader::Actions, "[\"\xff\"]", "invalid unicode code point", "", 4},
        {Reader::Actions, "[\"\xed\xa0\x80\"]", "invalid unicode code point", "", 6},
        {Reader::Actions, "[\"a\tb\"]",
         "control character (\\u0000-\\u001F) found while parsing a string", "", 4},
        {Reader::Group, "{1:2}", "key must be a string", "", 2},
        {Reader::Group, R"({"operator":"And",1})", "key must be a string", "", 19},
        {Reader::Actions, R"(["\uDC00"])", "lone leading surrogate in hex escape", "", 8},
        {Reader::Actions, R"(["\uD800\u0041"])", "lone leading surrogate in hex escape", "", 14},
        {Reader::Actions, R"(["\uD800x"])", "unexpected end of hex escape", "", 9},
        {Reader::Actions, R"(["\uD800\n"])", "unexpected end of hex escape", "", 10},
        {Reader::Actions, R"(["Delete",])", "trailing comma", "", 11},
        {Reader::Group, R"({"operator":"And",})", "trailing comma", "", 19},
        {Reader::Actions, R"(["Delete"] x)", "trailing characters", "", 12},
    });
}

TEST(ReadRuleJson, SyntaxFaultsInsideIgnoredValuesAreFound) {
    // An unknown key's value is read over, but it must be well-formed.
    const auto with_extra = [](std::string_view value) {
        // Puts the value under an unknown key ahead of a valid group, so each error comes from the
        // code that reads over unknown values, not from the typed fields.
        return R"({"x":)" + std::string(value) +
               R"(,"operator":"And","conditions":[],"nested_groups":[]})";
    };
    // Errors inside skipped values keep the same messages and positions as elsewhere. The unclosed
    // run of 100000 brackets reports end of input at column 100006, the six prefix bytes plus the
    // brackets, without running out of stack. Invalid UTF-8 is placed on the string's closing
    // quote, which is why the last case's past ends with that quote.
    expect_cases({
        {Reader::Group, with_extra("[1,]"), "trailing comma", "[1,]", 0},
        {Reader::Group, with_extra(R"({"a":1,})"), "trailing comma", R"({"a":1,})", 0},
        {Reader::Group, with_extra("[1 2]"), "expected `,` or `]`", "[1 2", 0},
        {Reader::Group, with_extra(R"({"a" 1})"), "expected `:`", R"({"a" 1)", 0},
        {Reader::Group, with_extra("{1:1}"), "key must be a string", "{1", 0},
        {Reader::Group, with_extra(R"(["\q"])"), "invalid escape", R"(["\q)", 0},
        {Reader::Group, with_extra(R"(["\uDFAA"])"), "lone leading surrogate in hex escape",
         R"(["\uDFAA)", 0},
        {Reader::Group, with_extra("[-01]"), "invalid number", "[-01", 0},
        {Reader::Group, with_extra("[[[[[[]]]]]"), "expected `,` or `]`",
         "[[[[[[]]]]],\"operator\":", 0},
        {Reader::Group, "{\"x\":[" + std::string(100000, '['), "EOF while parsing a list", "",
         100006},
        {Reader::Group, "{\"x\":\"caf\xc3\"}", "invalid unicode code point", "\xc3\"", 0},
    });
    // Values of any depth and kind are read over; huge numbers are well-formed.
    const std::string deep =
        std::string(5000, '[') + "{\"a\":[1e999,\"\\u00e9\",null]}" + std::string(5000, ']');
    // A skipped value may hold 1e999, which is refused as out of range where a number is actually
    // read into a field. It may also nest far deeper than the depth a rule's own groups are
    // allowed.
    EXPECT_TRUE(read_condition_group(with_extra(deep)));
    // Inside a skipped object, repeated keys and values of any kind are accepted, even under a
    // known name such as operator.
    EXPECT_TRUE(read_condition_group(with_extra(R"({"operator":1,"operator":[true,false]})")));
}

// Cases of the public JSON parsing corpus that are easy to get wrong, kept here so that they
// are checked without it.
TEST(ReadRuleJson, TrickyCorpusCases) {
    // The same unknown-key wrapper as in SyntaxFaultsInsideIgnoredValuesAreFound.
    const auto with_extra = [](std::string_view value) {
        return R"({"x":)" + std::string(value) +
               R"(,"operator":"And","conditions":[],"nested_groups":[]})";
    };
    // These forms must read: exponents, negative zero, integers wider than 64 bits, an escaped
    // NUL, a surrogate pair, an escaped slash, repeated keys, a key that decodes to NUL, and
    // whitespace around a bare number.
    for (const std::string_view valid :
         {R"([1e1, -0, 0.1e-1, 1E+22, -123e-456, 123456789012345678901234567890])",
          R"(["\u0000", "\uDBFF\uDFFF", "\uFFFF", "\u002F\/", "\"\\", "\u2028"])",
          R"({"a":"b","a":"c","\u0000":[]})", "[[] ]", R"("")", "\t\r\n 1 \t\r\n",
          "\"\xf4\x8f\xbf\xbf\xef\xbf\xbf\""}) {
        auto read = read_condition_group(with_extra(valid));
        EXPECT_TRUE(read) << valid << ": " << read.error();
    }
    // The first case has a bad byte in a key of the group itself, placed at column 4, the key's
    // closing quote; overlong and broken sequences inside values are likewise placed on the
    // closing quote. Form feed is not whitespace. A leading dot, a plus or NaN fails as "expected
    // value", while a letter after a minus fails as "invalid number". 0x1 reads the 0 and stops at
    // x, and [1]] closes the array early, so the outer object finds ] where it wants , or }.
    expect_cases({
        {Reader::Group, "{\"\xb9\":\"0\",}", "invalid unicode code point", "", 4},
        {Reader::Group, with_extra("\"\xc0\xaf\""), "invalid unicode code point", "\xaf\"", 0},
        {Reader::Group, with_extra("\"\xe0\xff\""), "invalid unicode code point", "\xff\"", 0},
        {Reader::Group, with_extra("[\f]"), "expected value", "[\f", 0},
        {Reader::Group, with_extra(R"(["\uD800\u1x"])"), "invalid escape", R"(\u1x)", 0},
        {Reader::Group, with_extra(R"(["\uDd1e\uD834"])"), "lone leading surrogate in hex escape",
         R"(\uDd1e)", 0},
        {Reader::Group, with_extra("[1.]"), "invalid number", "[1.]", 0},
        {Reader::Group, with_extra("[.5]"), "expected value", "[.", 0},
        {Reader::Group, with_extra("[+1]"), "expected value", "[+", 0},
        {Reader::Group, with_extra("[0x1]"), "expected `,` or `]`", "[0x", 0},
        {Reader::Group, with_extra("[NaN]"), "expected value", "[N", 0},
        {Reader::Group, with_extra("[-Infinity]"), "invalid number", "[-I", 0},
        {Reader::Group, with_extra("[\"\\u00A0\"x]"), "expected `,` or `]`", "A0\"x", 0},
        {Reader::Group, with_extra("[1]]"), "expected `,` or `}`", "1]]", 0},
        {Reader::Group, with_extra("[\"a\xe2\x80\x8b\"\xe2\x81\xa0]"), "expected `,` or `]`",
         "\"\xe2", 0},
        {Reader::Group, with_extra("\xef\xbb\xbf{}"), "expected value", "{\"x\":\xef", 0},
    });
}

TEST(ReadRuleJson, WrongKindNamesWhatWasFound) {
    // Wrong kinds are named as map, sequence or null, or together with the value, such as integer
    // `5` or string "x". A scalar is placed on its last byte, column 3 for "x". A map or sequence
    // is placed just before its opening bracket: column 0 for {}, 2 for "  {}", and the colon for
    // "name":["Tidy"]. String values are shown decoded and escaped again in the message's own
    // style, as the conditions case with control characters shows.
    expect_cases({
        {Reader::Rule, "5", "invalid type: integer `5`, expected struct Rule", "", 1},
        {Reader::Group, R"("x")", "invalid type: string \"x\", expected struct ConditionGroup", "",
         3},
        {Reader::Actions, "{}", "invalid type: map, expected a sequence", "", 0},
        {Reader::Actions, "  {}", "invalid type: map, expected a sequence", "", 2},
        {Reader::Rule, rule_with("conditions", "true"),
         "invalid type: boolean `true`, expected struct ConditionGroup", "\"conditions\":true", 0},
        {Reader::Rule, rule_with("actions", "false"),
         "invalid type: boolean `false`, expected a sequence", "false", 0},
        {Reader::Rule, rule_with("enabled", "1"), "invalid type: integer `1`, expected a boolean",
         "\"enabled\":1", 0},
        {Reader::Rule, rule_with("enabled", "null"), "invalid type: null, expected a boolean",
         "null", 0},
        {Reader::Rule, rule_with("name", "-5"), "invalid type: integer `-5`, expected a string",
         "-5", 0},
        {Reader::Rule, rule_with("name", "[\"Tidy\"]"), "invalid type: sequence, expected a string",
         "\"name\":", 0},
        {Reader::Rule, rule_with("folder_id", "{}"), "invalid type: map, expected a string",
         "\"folder_id\":", 0},
        {Reader::Rule, rule_with("id", "null"), "invalid type: null, expected a UUID string",
         "null", 0},
        {Reader::Rule, rule_with("created_at", "0"),
         "invalid type: integer `0`, expected an RFC 3339 formatted date and time string",
         "\"created_at\":0", 0},
        {Reader::Rule, rule_with("priority", "1.5"),
         "invalid type: floating point `1.5`, expected i32", "1.5", 0},
        {Reader::Rule, rule_with("priority", "\"7\""), "invalid type: string \"7\", expected i32",
         "\"7\"", 0},
        {Reader::Rule, rule_with("conditions", R"("a\"b\\\n\t\r\u0000\u0001\u007f\u0085é")"),
         R"(invalid type: string "a\"b\\\n\t\r\0\u{1}\u{7f}\u{85}é", expected struct ConditionGroup)",
         "é\"", 0},
        {Reader::Actions, R"([{"Move":{"destination":false}}])",
         "invalid type: boolean `false`, expected path string", "false", 0},
        {Reader::Actions, R"([{"Rename":{"pattern":7}}])",
         "invalid type: integer `7`, expected a string", "7", 0},
        {Reader::Group, R"({"operator":"And","conditions":{},"nested_groups":[]})",
         "invalid type: map, expected a sequence", "\"conditions\":", 0},
        {Reader::Group, R"({"operator":"And","conditions":[],"nested_groups":[5]})",
         "invalid type: integer `5`, expected struct ConditionGroup", "[5", 0},
    });
}

TEST(ReadRuleJson, NumbersAreWholeAndInRange) {
    // A rule whose only condition compares a file's size, for checking the u64 field bytes.
    const auto size_is = [](std::string_view bytes) {
        return rule_with_conditions(R"({"FileSize":{"operator":"Equals","bytes":)" +
                                    std::string(bytes) + "}}");
    };
    // Puts the number as min of a Between operator, a u64 field nested one object deeper.
    const auto between = [](std::string_view min) {
        return rule_with_conditions(R"({"FileSize":{"operator":{"Between":{"min":)" +
                                    std::string(min) + R"(,"max":1}},"bytes":0}})");
    };
    // Puts the number as days of a Relative date reference, an i32 field.
    const auto days = [](std::string_view n) {
        return rule_with_conditions(
            R"({"DateModified":{"operator":"Within","reference":{"Relative":{"days":)" +
            std::string(n) + "}}}}");
    };
    // A number with no fraction or exponent reads as an integer and must fit the field's type, i32
    // from -2147483648 to 2147483647 or u64 up to 18446744073709551615; otherwise the message is
    // "invalid value". A fraction, an exponent or -0 makes a floating point value even when it is
    // whole, so 1e3 is reported as 1000.0 with "invalid type". Integers beyond the 64-bit ranges,
    // such as 18446744073709551616 or -9223372036854775809, also become floating point and print
    // rounded. Only magnitudes too large for a double, like 1e400, give "number out of range".
    expect_cases({
        {Reader::Rule, rule_with("priority", "2147483648"),
         "invalid value: integer `2147483648`, expected i32", "2147483648", 0},
        {Reader::Rule, rule_with("priority", "-2147483649"),
         "invalid value: integer `-2147483649`, expected i32", "-2147483649", 0},
        {Reader::Rule, rule_with("priority", "1e300"),
         "invalid type: floating point `1" + std::string(300, '0') + ".0`, expected i32", "1e300",
         0},
        {Reader::Rule, rule_with("priority", "1E-7"),
         "invalid type: floating point `0.0000001`, expected i32", "1E-7", 0},
        {Reader::Rule, rule_with("priority", "-2.50"),
         "invalid type: floating point `-2.5`, expected i32", "-2.50", 0},
        {Reader::Rule, days("2147483648"), "invalid value: integer `2147483648`, expected i32",
         "2147483648", 0},
        {Reader::Rule, days("1.0"), "invalid type: floating point `1.0`, expected i32", "1.0", 0},
        {Reader::Rule, days("\"7\""), "invalid type: string \"7\", expected i32", "\"7\"", 0},
        {Reader::Rule, size_is("-1"), "invalid value: integer `-1`, expected u64", "\"bytes\":-1",
         0},
        {Reader::Rule, size_is("-0"), "invalid type: floating point `-0.0`, expected u64",
         "\"bytes\":-0", 0},
        {Reader::Rule, size_is("1e3"), "invalid type: floating point `1000.0`, expected u64",
         "\"bytes\":1e3", 0},
        {Reader::Rule, size_is("0.5e1"), "invalid type: floating point `5.0`, expected u64",
         "\"bytes\":0.5e1", 0},
        {Reader::Rule, size_is("\"100\""), "invalid type: string \"100\", expected u64",
         "\"bytes\":\"100\"", 0},
        {Reader::Rule, size_is("true"), "invalid type: boolean `true`, expected u64",
         "\"bytes\":true", 0},
        {Reader::Rule, size_is("18446744073709551616"),
         "invalid type: floating point `18446744073709552000.0`, expected u64",
         "\"bytes\":18446744073709551616", 0},
        {Reader::Rule, between("-9223372036854775808"),
         "invalid value: integer `-9223372036854775808`, expected u64", "-9223372036854775808", 0},
        {Reader::Rule, between("-9223372036854775809"),
         "invalid type: floating point `-9223372036854776000.0`, expected u64",
         "-9223372036854775809", 0},
        {Reader::Rule, between("1e400"), "number out of range", "1e400", 0},
        {Reader::Rule, between("1e99999999999"), "number out of range", "1e9999999999", 0},
    });

    // The extremes of each range read.
    auto low = read_rule(rule_with("priority", "-2147483648"));
    ASSERT_TRUE(low) << low.error();
    EXPECT_EQ(low->priority, -2147483648);
    // The u64 maximum reads exactly as an integer, one below the value that turned into floating
    // point above.
    auto high = read_rule(size_is("18446744073709551615"));
    ASSERT_TRUE(high) << high.error();
    EXPECT_EQ(std::get<FileSize>(high->conditions.conditions[0]).bytes, 18446744073709551615u);
    // days is signed, so the i32 minimum is accepted in a relative reference.
    auto negative_days = read_rule(days("-2147483648"));
    ASSERT_TRUE(negative_days) << negative_days.error();
    // Tiny magnitudes are floating point too (they read as zero, not as a fault).
    EXPECT_EQ(read_rule(size_is("1e-400")).error(),
              "invalid type: floating point `0.0`, expected u64" +
                  at(1, size_is("1e-400").find("1e-400") + 6));
}

// The array form lists the nine field values by position. Eight elements fail at the closing
// bracket with a count, and a tenth is refused as trailing characters once the ninth has been
// read.
TEST(ReadRuleJson, RecordsInArrayFormCountTheirElements) {
    // nine starts as "[", so size() > 1 puts a comma before every value but the first.
    std::string nine = "[";
    for (const auto& f : base_fields())
        nine += (nine.size() > 1 ? "," : "") + f.value;
    // Cutting at the last comma drops modified_at, the ninth value, leaving eight.
    const std::string eight = nine.substr(0, nine.rfind(',')) + "]";
    // nine has no closing bracket yet, so appending ",1]" makes a ten-element array.
    const std::string ten = nine + ",1]";
    nine += "]";
    auto read = read_rule(nine);
    ASSERT_TRUE(read) << read.error();
    // The array form must read to the same rule as the object form of the same values.
    EXPECT_EQ(*read, *read_rule(rule_text()));
    // Length errors name the count found and the count expected, and are placed on the closing
    // bracket: eight.size() for the rule, and column 13 for the last ] of "["And" , [] ]", after
    // the space. Struct variants such as Move, Date and FileSize accept the same positional form,
    // while a value that is neither object nor array gives "invalid type". An extra element in
    // FileSize is "trailing characters".
    expect_cases({
        {Reader::Rule, eight, "invalid length 8, expected struct Rule with 9 elements", "",
         eight.size()},
        {Reader::Rule, ten, "trailing characters", "Z\",1", 0},
        {Reader::Rule, nine.substr(0, nine.size() - 1) + ",]", "trailing comma", ",]", 0},
        {Reader::Group, "[]", "invalid length 0, expected struct ConditionGroup with 3 elements",
         "", 2},
        {Reader::Group, "[\"And\" , [] ]",
         "invalid length 2, expected struct ConditionGroup with 3 elements", "", 13},
        {Reader::Actions, R"([{"Move":[]}])",
         "invalid length 0, expected struct variant Action::Move with 1 element", "[]", 0},
        {Reader::Actions, R"([{"Copy":5}])",
         "invalid type: integer `5`, expected struct variant Action::Copy", "5", 0},
        {Reader::Actions, R"([{"Rename":null}])",
         "invalid type: null, expected struct variant Action::Rename", "null", 0},
        {Reader::Actions, R"([{"GroupBy":[]}])",
         "invalid length 0, expected struct variant Action::GroupBy with 1 element", "[]", 0},
        {Reader::Actions, R"([{"GroupBy":{"strategy":{"Date":[]}}}])",
         "invalid length 0, expected struct variant GroupStrategy::Date with 1 element", "[]", 0},
        {Reader::Actions, R"([{"GroupBy":{"strategy":{"Date":"%Y"}}}])",
         "invalid type: string \"%Y\", expected struct variant GroupStrategy::Date", "\"%Y\"", 0},
        {Reader::Group, group_with_condition(R"({"FileExtension":["Is"]})"),
         "invalid length 1, expected struct variant Condition::FileExtension with 2 elements",
         "[\"Is\"]", 0},
        {Reader::Group, group_with_condition(R"({"FileName":[]})"),
         "invalid length 0, expected struct variant Condition::FileName with 2 elements", "[]", 0},
        {Reader::Group, group_with_condition(R"({"FileSize":true})"),
         "invalid type: boolean `true`, expected struct variant Condition::FileSize", "true", 0},
        {Reader::Group, group_with_condition(R"({"DateModified":[]})"),
         "invalid length 0, expected struct variant Condition::DateModified with 2 elements", "[]",
         0},
        {Reader::Group, group_with_condition(R"({"FileSize":["Equals",1,2]})"),
         "trailing characters", "1,2", 0},
        {Reader::Group, group_with_condition(R"({"FileSize":[{"Between":[1]},0]})"),
         "invalid length 1, expected struct variant NumericOperator::Between with 2 elements",
         "[1]", 0},
        {Reader::Group, group_with_condition(R"({"DateModified":["Before",{"Relative":true}]})"),
         "invalid type: boolean `true`, expected struct variant DateReference::Relative", "true",
         0},
        {Reader::Group, group_with_condition(R"({"DateModified":["Before",{"Relative":[]}]})"),
         "invalid length 0, expected struct variant DateReference::Relative with 1 element", "[]",
         0},
    });
    // Array forms at every level read like the object forms.
    auto arrays = read_condition_group(
        R"(["Or",[{"FileSize":[{"Between":[1,2]},3]},{"FileName":["Contains","x"]},)"
        R"({"DateModified":["After",{"Relative":[-3]}]}],[["Not",[],[]]]])");
    // Every record in this text is positional, down to the Between bounds and Relative's days, and
    // the nested Not group has two empty lists.
    ASSERT_TRUE(arrays) << arrays.error();
    EXPECT_EQ(arrays->op, LogicalOperator::Or);
    ASSERT_EQ(arrays->conditions.size(), 3u);
    EXPECT_EQ(arrays->conditions[0], Condition(FileSize{Between{1, 2}, 3}));
    EXPECT_EQ(arrays->conditions[1], Condition(FileName{StringOperator::Contains, "x"}));
    EXPECT_EQ(arrays->conditions[2], Condition(DateModified{DateOperator::After, Relative{-3}}));
    ASSERT_EQ(arrays->nested_groups.size(), 1u);
    EXPECT_EQ(arrays->nested_groups[0].op, LogicalOperator::Not);
}

// Each named field must appear exactly once. The first missing field in declaration order is named
// at the closing brace, and a repeat is named at the repeated key before its value is read.
TEST(ReadRuleJson, RecordFieldsAreRequiredOnceEach) {
    auto fields = base_fields();
    std::vector<Field> without_name_and_priority;
    for (const auto& f : fields)
        if (f.key != "name" && f.key != "priority")
            without_name_and_priority.push_back(f);
    // Drops name and priority; name comes first in declaration order, so it is the field reported.
    const std::string missing = object_of(without_name_and_priority);

    auto twice = fields;
    twice.push_back({"name", "5"});  // the second value would fail too
    const std::string duplicate = object_of(twice);
    // This text holds only name keys, so the duplicate is found before any missing field is
    // reported. Its expected position includes the space after the second key, just before the
    // colon.
    const std::string spaced_duplicate = R"({"name":"a", "name" : 1})";

    expect_cases({
        {Reader::Rule, missing, "missing field `name`", "", missing.size()},
        {Reader::Rule, duplicate, "duplicate field `name`", "Z\",\"name\"", 0},
        {Reader::Rule, spaced_duplicate, "duplicate field `name`", "\"name\" ", 0},
        {Reader::Rule, "{}", "missing field `id`", "", 2},
        {Reader::Group, R"({"conditions":[],"nested_groups":[]} )", "missing field `operator`", "",
         36},
        {Reader::Group, group_with_condition(R"({"FileName":{"pattern":"a"}})"),
         "missing field `operator`", "\"a\"}", 0},
        {Reader::Actions, R"([{"Move":{"destination":"/a","destination":"/b"}}])",
         "duplicate field `destination`", "\"/a\",\"destination\"", 0},
        {Reader::Actions, R"([{"Move":{"Destination":"/a"}}])", "missing field `destination`",
         "\"/a\"}", 0},
    });
    // Keys compare after their escapes are decoded; unknown keys may repeat.
    std::string escaped = rule_text();
    // Spells the name key with an escape; it still counts as name because keys are compared after
    // decoding.
    escaped.replace(escaped.find("\"name\""), 6, R"("n\u0061me")");
    // Inserts the same unknown key twice after the opening brace, with different kinds of value;
    // repeating an unknown key is not a duplicate error.
    escaped.insert(1, R"("x":1,"x":{"y":[null]},)");
    auto read = read_rule(escaped);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->name, "Tidy");
}

TEST(ReadRuleJson, UnionsTakeABareNameOrAOneKeyObject) {
    // Each builder puts the given text into one union-typed slot: the string operator of FileName,
    // the numeric operator of FileSize, and the reference and operator of DateModified.
    const auto operator_is = [](std::string_view op) {
        return group_with_condition(R"({"FileName":{"operator":)" + std::string(op) +
                                    R"(,"pattern":"x"}})");
    };
    const auto size_operator = [](std::string_view op) {
        return group_with_condition(R"({"FileSize":{"operator":)" + std::string(op) +
                                    R"(,"bytes":1}})");
    };
    const auto reference = [](std::string_view ref) {
        return group_with_condition(R"({"DateModified":{"operator":"Before","reference":)" +
                                    std::string(ref) + "}}");
    };
    const auto date_operator = [](std::string_view op) {
        return group_with_condition(R"({"DateModified":{"operator":)" + std::string(op) +
                                    R"(,"reference":{"Relative":{"days":1}}}})");
    };
    // A bare Absolute, although Absolute carries a date.
    const std::string abs_bare = reference(R"("Absolute")");
    // Names are matched case-sensitively, so delete is refused. An unknown name lists every
    // accepted name in order and is placed on the closing quote of the name, column 9 in
    // ["delete"]. A variant must be a bare string or an object with exactly one string key: null,
    // numbers, arrays, {} and a second member all give "expected value". A unit variant in object
    // form takes only null, and {} or a string gives "expected unit".
    expect_cases({
        {Reader::Actions, R"(["delete"])",
         "unknown variant `delete`, expected one of `Move`, `Copy`, `Rename`, `Delete`, `GroupBy`",
         "", 9},
        {Reader::Actions, R"([{"delete":5}])",
         "unknown variant `delete`, expected one of `Move`, `Copy`, `Rename`, `Delete`, `GroupBy`",
         "", 10},
        {Reader::Group, group_with_condition(R"({"FileType":{}})"),
         "unknown variant `FileType`, expected one of `FileExtension`, `FileName`, `FileSize`, "
         "`DateModified`",
         "\"FileType\"", 0},
        {Reader::Group, operator_is(R"("Equals")"),
         "unknown variant `Equals`, expected one of `Is`, `IsNot`, `Contains`, `StartsWith`, "
         "`EndsWith`",
         "\"Equals\"", 0},
        {Reader::Group, size_operator(R"({"Is":null})"),
         "unknown variant `Is`, expected one of `Equals`, `GreaterThan`, `LessThan`, `Between`",
         "\"Is\"", 0},
        {Reader::Group, date_operator(R"("On")"),
         "unknown variant `On`, expected one of `Before`, `After`, `Within`", "\"On\"", 0},
        {Reader::Group, reference(R"({"Rel\"x":{"days":1}})"),
         "unknown variant `Rel\"x`, expected `Absolute` or `Relative`", "x\"", 0},
        {Reader::Actions, R"([{"GroupBy":{"strategy":"Size"}}])",
         "unknown variant `Size`, expected one of `Date`, `Extension`, `Alphabetical`", "\"Size\"",
         0},
        {Reader::Group, R"({"operator":"XOR","conditions":[],"nested_groups":[]})",
         "unknown variant `XOR`, expected one of `And`, `Or`, `Not`", "\"XOR\"", 0},
        // Other kinds of value, and objects that are not one member with a name key.
        {Reader::Actions, "[null]", "expected value", "", 2},
        {Reader::Actions, "[5]", "expected value", "", 2},
        {Reader::Actions, "[[\"Delete\"]]", "expected value", "", 2},
        {Reader::Actions, "[{}]", "expected value", "", 3},
        {Reader::Actions, "[{1:2}]", "invalid type: integer `1`, expected variant identifier", "",
         3},
        {Reader::Actions, R"([{"Move":{"destination":"/a"},"Copy":{"destination":"/b"}}])",
         "expected value", "\"/a\"}", 0},
        {Reader::Actions, R"([{"Delete":null)", "EOF while parsing an object", "", 15},
        {Reader::Actions, R"([{"Delete")", "EOF while parsing an object", "", 10},
        {Reader::Actions, R"([{"Delete":{}}])", "invalid type: map, expected unit", "", 11},
        {Reader::Actions, R"([{"Delete":"x"}])", "invalid type: string \"x\", expected unit", "",
         14},
        {Reader::Actions, R"([{"Delete":nil}])", "expected ident", "", 13},
        // A bare name of a variant that carries something: placed where the enclosing
        // record or list stopped.
        {Reader::Actions, R"(["Move"])", "invalid type: unit variant, expected struct variant", "",
         8},
        {Reader::Actions, R"(["Move", "Delete"])",
         "invalid type: unit variant, expected struct variant", "", 9},
        {Reader::Group, size_operator(R"("Between")"),
         "invalid type: unit variant, expected struct variant", "\"Between\"", 0},
        {Reader::Group, reference(R"({"Absolute":5})"),
         "invalid type: integer `5`, expected an RFC 3339 formatted date and time string",
         "\"Absolute\":5", 0},
        {Reader::Group, reference(R"({"Absolute":"2024-13-01T00:00:00Z"})"),
         "input is out of range", "00Z\"", 0},
        {Reader::Group, abs_bare, "invalid type: unit variant, expected newtype variant",
         "\"Absolute\"}", 0},
    });

    // The null object form and the bare name of a unit variant read to the same value, and
    // whitespace and a line break are allowed inside the one-key object.
    auto null_form = read_action_list(R"([{"Delete":null}, "Delete", {"GroupBy":{"strategy":
        {"Extension" : null}}}])");
    ASSERT_TRUE(null_form) << null_form.error();
    EXPECT_EQ(*null_form, (std::vector<Action>{Delete{}, Delete{}, GroupBy{Extension{}}}));
}

TEST(ReadRuleJson, TextsAreDecoded) {
    auto read = read_action_list(
        R"([{"Rename":{"pattern":"a\"\\\/\b\f\n\r\t\u0000\u00e9\uD83D\uDE00日本"}}])");
    ASSERT_TRUE(read) << read.error();
    // The length 22 is given explicitly because the NUL would end a plain C string: ten one-byte
    // characters, 2 + 4 bytes from the escapes, and 6 bytes for the two raw CJK characters.
    EXPECT_EQ(std::get<Rename>((*read)[0]).pattern,
              std::string("a\"\\/\b\f\n\r\t\0\xc3\xa9\xf0\x9f\x98\x80日本", 22));
}

TEST(ReadRuleJson, IdsAndDatesAreReadByTheirForms) {
    // The reference id, as read from the canonical hyphenated form.
    const Uuid expected = read_rule(rule_text()).value().id;
    // Upper-case, braced, urn-prefixed and hyphen-free spellings all read to the same id.
    for (const std::string id :
         {"6F1C1B3E-8A2B-4C6D-9E0F-1A2B3C4D5E6F", "{6f1c1b3e-8a2b-4c6d-9e0f-1a2b3c4d5e6f}",
          "urn:uuid:6f1c1b3e-8a2b-4c6d-9e0f-1a2b3c4d5e6f", "6f1c1b3e8a2b4c6d9e0f1a2b3c4d5e6f"}) {
        auto read = read_rule(rule_with("id", "\"" + id + "\""));
        ASSERT_TRUE(read) << id << ": " << read.error();
        EXPECT_EQ(read->id, expected) << id;
    }
    // An id of the wrong length names the 32-digit simple form, and a date without an offset or a
    // time ends early. A rule's own created_at and modified_at must fall in years 0000 to 9999 in
    // UTC. 0000-01-01T00:30:00+01:00 is 23:30 on the last day of year -1 in UTC, so it is out of
    // range even though its written year is 0000.
    expect_cases({
        {Reader::Rule, rule_with("id", R"("1234")"),
         "UUID parsing failed: invalid length: expected length 32 for simple format, found 4",
         "\"1234\"", 0},
        {Reader::Rule, rule_with("created_at", R"("2024-05-01T10:00:00")"),
         "premature end of input", "10:00:00\"", 0},
        {Reader::Rule, rule_with("modified_at", R"("2024-05-01")"), "premature end of input",
         "\"2024-05-01\"", 0},
        // A rule's own dates need a four-digit year in UTC, or they could not be read back
        // from the database.
        {Reader::Rule, rule_with("created_at", R"("+10000-01-01T00:00:00Z")"),
         "input is out of range", "00Z\"", 0},
        {Reader::Rule, rule_with("modified_at", R"("-0001-12-31T23:59:59Z")"),
         "input is out of range", "59Z\"", 0},
        {Reader::Rule, rule_with("created_at", R"("0000-01-01T00:30:00+01:00")"),
         "input is out of range", "+01:00\"", 0},
    });

    // Accepted date forms: a fraction, a space in place of T, lower-case t and z, both ends of the
    // year range, and nine fraction digits.
    for (const std::string date :
         {"2024-05-01T10:00:00.120Z", "2024-05-01 12:00:00+02:00", "2024-05-01t10:00:00z",
          "0000-01-01T00:00:00Z", "9999-12-31T23:59:59.999999999Z"}) {
        auto read = read_rule(rule_with("created_at", "\"" + date + "\""));
        EXPECT_TRUE(read) << date << ": " << read.error();
    }
    // 12:00 at +02:00 is the same instant as 10:00Z, the base created_at, so the offset is applied
    // and not kept.
    auto shifted = read_rule(rule_with("created_at", R"("2024-05-01 12:00:00+02:00")"));
    ASSERT_TRUE(shifted);
    EXPECT_EQ(shifted->created_at, read_rule(rule_text())->created_at);

    // The value of Absolute is not limited to four-digit years.
    auto far = read_rule(rule_with_conditions(
        R"({"DateModified":{"operator":"Before","reference":{"Absolute":"+10000-01-01T00:00:00Z"}}})"));
    // Absolute's date accepts a five-digit year that created_at refuses.
    ASSERT_TRUE(far) << far.error();
}

// Lines are counted by \n, so \r\n is one break with the \r counted in the line before it, and
// columns count bytes from 1.
TEST(ReadRuleJson, PositionsCountLinesAndBytes) {
    const std::string text =
        "{\r\n  \"id\": \"6f1c1b3e-8a2b-4c6d-9e0f-1a2b3c4d5e6f\",\n"
        "  \"folder_id\" : \"/in\",\n"
        "\t\"name\": \"é\", \"enabled\": true,\n"
        "  \"priority\": 1.5\n}";
    EXPECT_EQ(read_rule(text).error(),
              "invalid type: floating point `1.5`, expected i32" + at(5, 17));
    const std::string bad_key = "{\n\n  \"name\": \"é\",\n   7: 1}";
    EXPECT_EQ(read_rule(bad_key).error(), "key must be a string" + at(4, 4));
    // After a final newline the column is 0, as for an empty line.
    EXPECT_EQ(read_rule("\n\n").error(), "EOF while parsing a value" + at(3, 0));
    EXPECT_EQ(read_rule(rule_text() + "\n  {}").error(), "trailing characters" + at(2, 3));
    // Trailing whitespace of any kind, including \r\n and tabs, is allowed after the value.
    EXPECT_TRUE(read_rule(rule_text() + "\n  \r\n\t"));
    // é takes columns 10 and 11, so the closing quote that ends the text is column 12.
    EXPECT_EQ(read_rule("{\"name\":\"é\"").error(), "EOF while parsing an object" + at(1, 12));
}

// Whitespace around tokens, any key order and unknown keys at every level are accepted, and
// reading keeps only the known fields.
TEST(ReadRuleJson, WhitespaceUnknownKeysAndKeyOrderAreAccepted) {
    const std::string text =
        " \t\r\n{ \"modified_at\" :\t\"2024-05-01T10:00:00Z\" ,\n"
        "\"extra\": {\"deep\": [1, -2.5e-3, \"s\", null, true, {}]},\n"
        "\"actions\" : [ { \"Move\" : { \"destination\" : \"/out\" , \"x\": 0 } } "
        ", \"Delete\" ] , \"priority\" : -1 , \"enabled\" : false ,"
        "\"conditions\": { \"nested_groups\": [ ], \"operator\": \"Not\", "
        "\"conditions\": [ {\"FileExtension\": {\"value\": \"pdf\", "
        "\"operator\": \"IsNot\", \"more\": [[]]}} ] }, \"name\": \"N\", "
        "\"folder_id\": \"/in\", \"id\": \"6f1c1b3e-8a2b-4c6d-9e0f-1a2b3c4d5e6f\","
        "\"created_at\": \"2024-05-01T10:00:00Z\" }\n  ";
    auto read = read_rule(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->priority, -1);
    EXPECT_FALSE(read->enabled);
    EXPECT_EQ(read->conditions.op, LogicalOperator::Not);
    EXPECT_EQ(read->conditions.conditions,
              std::vector<Condition>{(FileExtension{StringOperator::IsNot, "pdf"})});
    // The Move object carries an unknown x and is followed by a bare Delete; both read into the
    // list.
    EXPECT_EQ(read->actions, (std::vector<Action>{Move{"/out"}, Delete{}}));
    // The unknown keys are dropped: writing gives the compact form without them.
    std::string out;
    ASSERT_TRUE(write_rule(*read, out));
    EXPECT_EQ(out.find("extra"), std::string::npos);
    EXPECT_EQ(out.find("more"), std::string::npos);
    EXPECT_EQ(out.find(' '), std::string::npos);
}

// A rule whose groups are nested `levels` below its root group; the deepest group holds
// `deepest_conditions`.
std::string nested_rule(int levels, std::string_view deepest_conditions) {
    // Builds the deepest group first, then wraps it `levels` times in the nested_groups of an Or
    // group; levels 0 gives only the root group.
    std::string group = R"({"operator":"And","conditions":[)" + std::string(deepest_conditions) +
                        R"(],"nested_groups":[]})";
    for (int i = 0; i < levels; ++i)
        group = R"({"operator":"Or","conditions":[],"nested_groups":[)" + group + "]}";
    return rule_with("conditions", group);
}

// The depth budget covers nesting inside conditions as well as groups. 62 nested groups with no
// conditions read, but only 60 do when the deepest group holds a Between condition. One level more
// fails in either case.
TEST(ReadRuleJson, NestingIsLimitedToWhatCanBeStoredAndReadBack) {
    const std::string between =
        R"({"FileSize":{"operator":{"Between":{"min":1,"max":2}},"bytes":0}})";
    EXPECT_TRUE(read_rule(nested_rule(60, between)));
    EXPECT_TRUE(read_rule(nested_rule(62, "")));

    const std::string too_deep_between = nested_rule(61, between);
    // The failure is placed on the opening brace of the Between object, where the limit is
    // crossed.
    EXPECT_EQ(read_rule(too_deep_between).error(),
              "recursion limit exceeded" + at(1, too_deep_between.find("{\"Between") + 1));
    const std::string too_deep = nested_rule(63, "");
    auto failed = read_rule(too_deep);
    ASSERT_FALSE(failed);
    // For 63 groups only the message prefix is checked.
    EXPECT_TRUE(failed.error().starts_with("recursion limit exceeded at line 1 column "))
        << failed.error();

    // The conditions column of the deepest rule that saves reads back alone.
    auto deepest = read_rule(nested_rule(62, ""));
    ASSERT_TRUE(deepest);
    std::string column;
    write_condition_group(deepest->conditions, column);
    auto group = read_condition_group(column);
    ASSERT_TRUE(group) << group.error();
    EXPECT_EQ(*group, deepest->conditions);

    // Ignored values do not count against the budget, and deep ones do not exhaust the stack.
    std::string with_deep_extra = nested_rule(60, between);
    // Four hundred thousand brackets under an unknown key are read over without counting toward
    // the limit.
    with_deep_extra.insert(1, "\"x\":" + std::string(200000, '[') + std::string(200000, ']') + ",");
    EXPECT_TRUE(read_rule(with_deep_extra));
    const std::string deep_arrays = std::string(100000, '[');
    // The inner bracket is no valid action form, so the list fails at column 2 before depth
    // matters.
    EXPECT_EQ(read_action_list(deep_arrays).error(), "expected value" + at(1, 2));
    // read_rule takes the outer bracket as the array form of a rule, whose first element is the
    // id. The sequence found there is placed just before it, at column 1.
    EXPECT_EQ(read_rule(deep_arrays).error(),
              "invalid type: sequence, expected a UUID string" + at(1, 1));
}

// Rules that cover every variant and the edges of the scalar ranges.
std::vector<Rule> sample_rules() {
    // Sets every field so that the round trip covers each condition, operator, action and strategy
    // variant, and the ends of the i32 and u64 ranges.
    Rule everything;
    everything.id = read_rule(rule_text()).value().id;
    everything.folder_id = "/home/u/Downloads";
    // The name holds characters that need escaping, a control byte, non-ASCII text and an
    // unescaped slash.
    everything.name = "Quote \" backslash \\ tab \t one \x01 Ελληνικά / end";
    everything.enabled = false;
    everything.priority = -2147483648;
    everything.conditions.op = LogicalOperator::Or;
    everything.conditions.conditions = {
        FileExtension{StringOperator::EndsWith, "pdf"},
        FileName{StringOperator::StartsWith, "IMG_"},
        FileSize{Equals{}, 0},
        FileSize{GreaterThan{}, 18446744073709551615u},
        FileSize{LessThan{}, 1},
        FileSize{Between{0, 18446744073709551615u}, 7},
        DateModified{DateOperator::Within, Relative{-2147483648}},
        DateModified{DateOperator::After, Relative{2147483647}},
    };
    ConditionGroup inner;
    inner.op = LogicalOperator::Not;
    inner.conditions = {FileName{StringOperator::Contains, ""}, FileName{StringOperator::Is, "x"},
                        FileName{StringOperator::IsNot, "y"}};
    ConditionGroup innermost;
    // Two default-constructed groups give the round trip a second nesting level.
    inner.nested_groups = {innermost, innermost};
    everything.conditions.nested_groups = {inner};
    everything.actions = {
        Move{"/out/a b"},       Copy{"/backup/é"},    Rename{"{name}_{date}"}, Delete{},
        GroupBy{Date{"%Y-%m"}}, GroupBy{Extension{}}, GroupBy{Alphabetical{}}};
    // A date with a fraction, read from text so that it holds what the reader produces.
    everything.created_at =
        read_rule(rule_with("created_at", R"("2024-05-01T10:00:00.120Z")")).value().created_at;
    everything.modified_at = everything.created_at;

    // Left default-constructed apart from the maximum priority.
    Rule empty;
    empty.priority = 2147483647;
    return {everything, empty};
}

TEST(WriteRuleJson, WritesTheCompactForm) {
    auto rule = read_rule(rule_with_conditions(
        R"({"FileSize":{"operator":{"Between":{"min":1,"max":18446744073709551615}},"bytes":5}},)"
        R"({"DateModified":{"operator":"Before","reference":{"Relative":{"days":-1}}}})"));
    ASSERT_TRUE(rule) << rule.error();
    rule->name = "a\"b\\c\td\x01/é";
    rule->priority = -1;
    rule->actions = {Move{"/m"}, Delete{}, GroupBy{Date{"%Y"}}, GroupBy{Alphabetical{}}};
    std::string out;
    ASSERT_TRUE(write_rule(*rule, out));
    // Keys follow declaration order. Variants with data are one-key objects and variants without
    // data are bare names. In strings only quotes, backslashes and control bytes are escaped.
    EXPECT_EQ(
        out,
        R"({"id":"6f1c1b3e-8a2b-4c6d-9e0f-1a2b3c4d5e6f","folder_id":"/home/u/Inbox",)"
        R"("name":"a\"b\\c\td\u0001/é","enabled":true,"priority":-1,)"
        R"("conditions":{"operator":"And","conditions":[)"
        R"({"FileSize":{"operator":{"Between":{"min":1,"max":18446744073709551615}},"bytes":5}},)"
        R"({"DateModified":{"operator":"Before","reference":{"Relative":{"days":-1}}}}],)"
        R"("nested_groups":[]},)"
        R"("actions":[{"Move":{"destination":"/m"}},"Delete",)"
        R"({"GroupBy":{"strategy":{"Date":{"format":"%Y"}}}},{"GroupBy":{"strategy":"Alphabetical"}}],)"
        R"("created_at":"2024-05-01T10:00:00Z","modified_at":"2024-05-01T10:00:00Z"})");

    std::string list;
    // An empty list writes [].
    ASSERT_TRUE(write_rule_list({}, list));
    EXPECT_EQ(list, "[]");
    ASSERT_TRUE(write_rule_list({*rule, *rule}, list));
    EXPECT_EQ(list, "[][" + out + "," + out + "]");  // appends to what is there

    std::string reference;
    // A date whose fraction is zero is written without fraction digits.
    write_date_reference(Absolute{rule->created_at}, reference);
    EXPECT_EQ(reference, R"({"Absolute":"2024-05-01T10:00:00Z"})");
    std::string ops;
    write_string_operator(StringOperator::IsNot, ops);
    write_numeric_operator(GreaterThan{}, ops);
    write_date_operator(DateOperator::Within, ops);
    write_logical_operator(LogicalOperator::Or, ops);
    write_group_strategy(Extension{}, ops);
    // Each writer appends, so the five bare names follow one another with no separators.
    EXPECT_EQ(ops, R"("IsNot""GreaterThan""Within""Or""Extension")");

    // Read forms come back in the one written form.
    auto upper = read_rule(rule_with("id", R"("{6F1C1B3E-8A2B-4C6D-9E0F-1A2B3C4D5E6F}")"));
    ASSERT_TRUE(upper);
    std::string upper_out;
    ASSERT_TRUE(write_rule(*upper, upper_out));
    EXPECT_EQ(upper_out, rule_text());
}

// Destinations are checked when written. A list, a single action, a rule and a rule list each
// return the same error for a path that is not valid UTF-8, even after a valid element such as
// Delete or Rule{}.
TEST(WriteRuleJson, RefusesADestinationThatIsNotUtf8) {
    const std::vector<Action> bad{Delete{}, Copy{std::filesystem::path("/a/\xed\xa0\x80")}};
    std::string out;
    EXPECT_EQ(write_action_list(bad, out).error(), "path contains invalid UTF-8 characters");
    Rule rule;
    rule.actions = {Move{std::filesystem::path("/a/\xff")}};
    EXPECT_EQ(write_rule(rule, out).error(), "path contains invalid UTF-8 characters");
    EXPECT_EQ(write_rule_list({Rule{}, rule}, out).error(),
              "path contains invalid UTF-8 characters");
    EXPECT_EQ(write_action(rule.actions[0], out).error(), "path contains invalid UTF-8 characters");
}

TEST(RuleJsonRoundTrip, WrittenTextReadsBackToTheSameRuleAndText) {
    // Each sample rule must survive write, read and write again with an equal rule and identical
    // text. Its condition group and action list must also round-trip through their own writers and
    // readers.
    for (const Rule& rule : sample_rules()) {
        std::string text;
        ASSERT_TRUE(write_rule(rule, text));
        auto read = read_rule(text);
        ASSERT_TRUE(read) << read.error() << "\n" << text;
        EXPECT_EQ(*read, rule) << text;
        std::string again;
        ASSERT_TRUE(write_rule(*read, again));
        EXPECT_EQ(again, text);

        std::string group;
        write_condition_group(rule.conditions, group);
        EXPECT_EQ(read_condition_group(group), rule.conditions);
        std::string actions;
        ASSERT_TRUE(write_action_list(rule.actions, actions));
        EXPECT_EQ(read_action_list(actions), rule.actions);
    }
    // The page's form of a rule (milliseconds and Z, a lower-case version-4 id) comes back
    // unchanged.
    const std::string page = rule_with("created_at", R"("2025-01-31T08:15:42.517Z")");
    // The .517 fraction is written back as given, unlike the zero fraction that
    // WritesTheCompactForm shows being dropped.
    std::string again;
    ASSERT_TRUE(write_rule(*read_rule(page), again));
    EXPECT_EQ(again, page);
}

}  // namespace
