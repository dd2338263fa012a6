/*
 * Tests the model's date-time readers, writers and civil conversion. One table of accepted forms
 * and one of faults with their exact messages are run through both the lenient and the strict
 * reader; lenient-only forms are checked against the strict reader's refusal. Expected instants
 * come from std::chrono through the utc helper, so they do not depend on the arithmetic being
 * tested. Instants are whole seconds since 1970 plus nanoseconds, where nanoseconds of a billion
 * or more mark a leap second. Round trips tie each writer to the readers, and to_civil is checked
 * against the standard calendar over about sixty thousand years.
 */
#include "model/date_time.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace dovrel::model;

// Explanations are compared as whole strings, so any change to a reader's wording must be made
// here too. kImpossible is the message for a reading pushed past the year range by its offset, and
// for a nonzero offset given to the UTC-only reader.
constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kTooShort = "premature end of input";
constexpr std::string_view kTrailing = "trailing input";
constexpr std::string_view kImpossible = "no possible date and time matching input";

// Second 60 is held as second 59 with this added to the nanoseconds, so 23:59:60.5 becomes second
// 59 with nanos 1'500'000'000.
constexpr std::uint32_t kLeap = 1'000'000'000;

// Seconds of the earliest and the day after the latest accepted dates (checked elsewhere).
constexpr std::int64_t kFirstSecond = -8'334'601'228'800;  // -262143-01-01T00:00:00Z
// The last accepted second is kLastDay + 86'399, which the tables below build from this value.
constexpr std::int64_t kLastDay = 8'210'266'790'400;       // +262142-12-31T00:00:00Z

// The instant of a UTC date-time, by the standard library's calendar.
DateTime utc(int y, unsigned m, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0,
             std::uint32_t nanos = 0) {
    using namespace std::chrono;
    // sys_days counts days since 1970-01-01 on the proleptic Gregorian calendar, with year 0 and
    // negative years allowed, so utc(1970, 1, 2) gives 86'400 seconds.
    const sys_days days = year{y} / month{m} / day{d};
    // Hours, minutes and seconds are added as plain counts, so expected values for offset texts
    // are just shifted local times: "03:04:05+02:00" expects utc(2024, 1, 2, 1, 4, 5).
    return DateTime{days.time_since_epoch().count() * 86'400 + h * 3600 + mi * 60 + s, nanos};
}

// A text a reader must accept, with the exact instant it must yield.
struct Accepted {
    std::string_view text;
    DateTime expected;
};

// A text a reader must refuse, with the exact explanation it must give.
struct Refused {
    std::string_view text;
    std::string_view explanation;
};

// Takes any callable returning a std::expected-like value, so the same check serves every reader
// variant.
void expect_accepted(const auto& reader, const Accepted& c) {
    auto t = reader(c.text);
    // A failed ASSERT returns only from this helper, so the caller's loop goes on to the next case
    // and t is never dereferenced without a value.
    ASSERT_TRUE(t.has_value()) << c.text << ": " << t.error();
    EXPECT_EQ(t->seconds, c.expected.seconds) << c.text;
    EXPECT_EQ(t->nanos, c.expected.nanos) << c.text;
}

void expect_refused(const auto& reader, const Refused& c) {
    auto t = reader(c.text);
    // The streamed message is evaluated only when the assertion fails, which is when t holds a
    // value, so reading t->seconds there is valid.
    ASSERT_FALSE(t.has_value()) << c.text << " read as " << t->seconds << "." << t->nanos;
    EXPECT_EQ(t.error(), c.explanation) << c.text;
}

// Forms that both readers accept.
const Accepted kCommonForms[] = {
    {"2024-01-02T03:04:05Z", utc(2024, 1, 2, 3, 4, 5)},
    {"2024-01-02t03:04:05z", utc(2024, 1, 2, 3, 4, 5)},
    {"2024-01-02 03:04:05Z", utc(2024, 1, 2, 3, 4, 5)},
    {"2024-01-02T03:04:05.120Z", utc(2024, 1, 2, 3, 4, 5, 120'000'000)},
    {"2024-01-02T03:04:05+02:00", utc(2024, 1, 2, 1, 4, 5)},
    {"2024-01-02T03:04:05-05:30", utc(2024, 1, 2, 8, 34, 5)},
    {"2024-01-02T03:04:05+00:00", utc(2024, 1, 2, 3, 4, 5)},
    {"2024-01-02T03:04:05-00:00", utc(2024, 1, 2, 3, 4, 5)},
    {"2024-01-02T03:04:05+23:59", utc(2024, 1, 1, 3, 5, 5)},
    {"2024-01-02T03:04:05-23:59", utc(2024, 1, 3, 3, 3, 5)},
    {"2024-01-01T01:00:00+02:00", utc(2023, 12, 31, 23, 0, 0)},
    // Fractions of 1 to 12 digits; digits past the ninth are passed over.
    {"2024-01-02T03:04:05.1Z", utc(2024, 1, 2, 3, 4, 5, 100'000'000)},
    {"2024-01-02T03:04:05.12Z", utc(2024, 1, 2, 3, 4, 5, 120'000'000)},
    {"2024-01-02T03:04:05.123Z", utc(2024, 1, 2, 3, 4, 5, 123'000'000)},
    {"2024-01-02T03:04:05.1234Z", utc(2024, 1, 2, 3, 4, 5, 123'400'000)},
    {"2024-01-02T03:04:05.12345Z", utc(2024, 1, 2, 3, 4, 5, 123'450'000)},
    {"2024-01-02T03:04:05.123456Z", utc(2024, 1, 2, 3, 4, 5, 123'456'000)},
    {"2024-01-02T03:04:05.1234567Z", utc(2024, 1, 2, 3, 4, 5, 123'456'700)},
    {"2024-01-02T03:04:05.12345678Z", utc(2024, 1, 2, 3, 4, 5, 123'456'780)},
    {"2024-01-02T03:04:05.123456789Z", utc(2024, 1, 2, 3, 4, 5, 123'456'789)},
    {"2024-01-02T03:04:05.1234567891Z", utc(2024, 1, 2, 3, 4, 5, 123'456'789)},
    {"2024-01-02T03:04:05.12345678919Z", utc(2024, 1, 2, 3, 4, 5, 123'456'789)},
    {"2024-01-02T03:04:05.999999999999Z", utc(2024, 1, 2, 3, 4, 5, 999'999'999)},
    {"2024-01-02T03:04:05.000000001Z", utc(2024, 1, 2, 3, 4, 5, 1)},
    // Calendar edges.
    {"0000-01-01T00:00:00Z", utc(0, 1, 1)},
    {"9999-12-31T23:59:59.999999999Z", utc(9999, 12, 31, 23, 59, 59, 999'999'999)},
    {"0000-01-01T00:00:00+01:00", utc(-1, 12, 31, 23)},
    {"9999-12-31T23:00:00-01:00", utc(10000, 1, 1)},
    {"2024-02-29T12:00:00Z", utc(2024, 2, 29, 12)},
    {"2000-02-29T12:00:00Z", utc(2000, 2, 29, 12)},
    {"1969-12-31T23:59:59.5Z", DateTime{-1, 500'000'000}},
    // A leap second is held as the second before with the nanoseconds above a second,
    // at the end of any minute, before the offset is applied.
    {"2016-12-31T23:59:60Z", utc(2016, 12, 31, 23, 59, 59, kLeap)},
    {"2016-12-31T23:59:60.5Z", utc(2016, 12, 31, 23, 59, 59, kLeap + 500'000'000)},
    {"2017-01-01T00:59:60+01:00", utc(2016, 12, 31, 23, 59, 59, kLeap)},
    {"2024-01-02T03:04:60Z", utc(2024, 1, 2, 3, 4, 59, kLeap)},
};

// Faults that both readers report the same way.
const Refused kCommonFaults[] = {
    {"", kTooShort},
    {"2024-01-02", kTooShort},
    {"2024-01-02T03:04:05", kTooShort},
    {"2024-01-02T03:04", kTooShort},
    {"2024-01-02T03:04:05.", kTooShort},
    {"2024-01-02T03:04:05+02", kTooShort},
    {"2024-01-02T03:04:05+02:", kTooShort},
    {"2024-01-02T03:04:05+02:0", kTooShort},
    {"2024-01-02T03:04:05-", kTooShort},
    {"2024-01-02T03:04:05.Z", kInvalid},
    {"2024-01-02T03:04:05+2:00", kInvalid},
    {"2024-01-02T03:04:05+02:0x", kInvalid},
    {"2024-01-02X03:04:05Z", kInvalid},
    {"2024-01-02\t03:04:05Z", kInvalid},
    {"2024/01/02T03:04:05Z", kInvalid},
    {"2024-01-02T03.04.05Z", kInvalid},
    {"2024-01-02T03:04:05EST", kInvalid},
    {"20245-01-02T03:04:05Z", kInvalid},
    {"2024-01-02T03:04:05,5Z", kInvalid},
    {"x024-01-02T03:04:05Z", kInvalid},
    {"2024-13-02T03:04:05Z", kOutOfRange},
    {"2024-00-02T03:04:05Z", kOutOfRange},
    {"2024-01-32T03:04:05Z", kOutOfRange},
    {"2024-01-00T03:04:05Z", kOutOfRange},
    {"2024-01-02T24:00:00Z", kOutOfRange},
    {"2024-01-02T23:60:00Z", kOutOfRange},
    {"2024-01-02T23:59:61Z", kOutOfRange},
    {"2024-01-02T03:04:05+02:60", kOutOfRange},
    {"2024-01-02T03:04:05+24:00", kOutOfRange},
    {"2024-01-02T03:04:05-99:00", kOutOfRange},
    {"2023-02-29T00:00:00Z", kOutOfRange},
    {"1900-02-29T00:00:00Z", kOutOfRange},
    {"2024-02-30T00:00:00Z", kOutOfRange},
    {"2024-04-31T00:00:00Z", kOutOfRange},
    // A field out of range is found as soon as it is read, before later faults.
    {"2024-13-02Tgarbage", kOutOfRange},
    {"2024-01-02T03:04:05Zx", kTrailing},
    {"2024-01-02T03:04:05+02:00:00", kTrailing},
    {"2024-01-02T03:04:05Z 1", kTrailing},
    // Whether the day exists in its month is asked only of a text read to its end.
    {"2023-02-29T00:00:00Z!", kTrailing},
};

TEST(ParseDateTimeLenient, ReadsTheCommonForms) {
    // Running the shared table through each reader in turn pins both to identical results on every
    // common form.
    for (const auto& c : kCommonForms)
        expect_accepted(parse_date_time_lenient, c);
}

TEST(ParseDateTimeStrict, ReadsTheCommonForms) {
    for (const auto& c : kCommonForms)
        expect_accepted(parse_date_time_strict, c);
}

TEST(ParseDateTimeLenient, ExplainsTheCommonFaults) {
    for (const auto& c : kCommonFaults)
        expect_refused(parse_date_time_lenient, c);
}

TEST(ParseDateTimeStrict, ExplainsTheCommonFaults) {
    for (const auto& c : kCommonFaults)
        expect_refused(parse_date_time_strict, c);
}

// What only the lenient reader accepts, with the strict reader's answer to it.
struct LenientOnly {
    std::string_view text;
    DateTime expected;
    // The strict answer depends on where strict reading stops: a lone blank after a complete "Z"
    // form is kTrailing, while any extra character before the end is kInvalid.
    std::string_view strict_explanation;
};

const LenientOnly kLenientOnly[] = {
    // Whitespace before each number, each separator and the offset; after the offset.
    {" 2024-01-02T03:04:05Z", utc(2024, 1, 2, 3, 4, 5), kInvalid},
    {"2024 - 01 - 02T 03 : 04 : 05 Z", utc(2024, 1, 2, 3, 4, 5), kInvalid},
    {"2024-01-02T03:04:05 +02:00", utc(2024, 1, 2, 1, 4, 5), kInvalid},
    {"2024-01-02T03:04:05.5 Z", utc(2024, 1, 2, 3, 4, 5, 500'000'000), kInvalid},
    {"2024-01-02T03:04:05Z ", utc(2024, 1, 2, 3, 4, 5), kTrailing},
    {"\t2024-01-02T03:04:05Z\r\n", utc(2024, 1, 2, 3, 4, 5), kInvalid},
    {"2024-01-02  03:04:05Z", utc(2024, 1, 2, 3, 4, 5), kInvalid},
    {"2024-01-02T\t03:04:05Z", utc(2024, 1, 2, 3, 4, 5), kInvalid},
    // Any Unicode whitespace: no-break space, ideographic space.
    {"\xc2\xa0"
     "2024-01-02T03:04:05\xe3\x80\x80Z",
     utc(2024, 1, 2, 3, 4, 5), kInvalid},
    // One-digit fields and short years.
    {"2024-1-2T3:4:5Z", utc(2024, 1, 2, 3, 4, 5), kInvalid},
    {"2024-01-02T03:04:5Z", utc(2024, 1, 2, 3, 4, 5), kInvalid},
    {"0-01-01T00:00:00Z", utc(0, 1, 1), kInvalid},
    {"999-01-01T00:00:00Z", utc(999, 1, 1), kInvalid},
    // Signed years.
    {"+2024-01-02T03:04:05Z", utc(2024, 1, 2, 3, 4, 5), kInvalid},
    {"-0001-12-31T23:59:59Z", utc(-1, 12, 31, 23, 59, 59), kInvalid},
    {"-1-12-31T23:59:59Z", utc(-1, 12, 31, 23, 59, 59), kInvalid},
    {"+10000-01-01T00:00:00Z", utc(10000, 1, 1), kInvalid},
    {"-262143-01-01T00:00:00Z", DateTime{kFirstSecond, 0}, kInvalid},
    {"+262142-12-31T23:59:59.999999999Z", DateTime{kLastDay + 86'399, 999'999'999}, kInvalid},
    {"+262142-12-31T23:59:60Z", DateTime{kLastDay + 86'399, kLeap}, kInvalid},
    // Offsets: UTC in any case, U+2212, no colon, blanks.
    {"2024-01-02T03:04:05UTC", utc(2024, 1, 2, 3, 4, 5), kInvalid},
    {"2024-01-02T03:04:05utc", utc(2024, 1, 2, 3, 4, 5), kInvalid},
    {"2024-01-02T03:04:05 uTc ", utc(2024, 1, 2, 3, 4, 5), kInvalid},
    {"2024-01-02T03:04:05\xe2\x88\x92"
     "05:30",
     utc(2024, 1, 2, 8, 34, 5), kInvalid},
    {"2024-01-02T03:04:05+0200", utc(2024, 1, 2, 1, 4, 5), kInvalid},
    {"2024-01-02T03:04:05+02 00", utc(2024, 1, 2, 1, 4, 5), kInvalid},
    {"2024-01-02T03:04:05-05: 30", utc(2024, 1, 2, 8, 34, 5), kInvalid},
};

TEST(ParseDateTimeLenient, ReadsItsOwnForms) {
    for (const auto& c : kLenientOnly)
        expect_accepted(parse_date_time_lenient, {c.text, c.expected});
}

TEST(ParseDateTimeStrict, RefusesEachLenientOnlyForm) {
    for (const auto& c : kLenientOnly)
        expect_refused(parse_date_time_strict, {c.text, c.strict_explanation});
}

// Faults only the lenient reader can reach, since the strict one refuses these texts earlier or
// differently; a trailing blank here is kTooShort where strict says kInvalid.
TEST(ParseDateTimeLenient, ExplainsItsOwnFaults) {
    const Refused cases[] = {
        {"   ", kTooShort},
        {"+", kTooShort},
        {"2024-01-02T03:04:05 ", kTooShort},
        {"+-2024-01-02T03:04:05Z", kInvalid},
        {"\xe2\x88\x92"
         "2024-01-02T03:04:05Z",
         kInvalid},
        {"2024-01-02T03:04:05 .5Z", kInvalid},
        {"2024-01-02T03:04:05. 5Z", kInvalid},
        {"2024-01-02T03:04:05+ 02:00", kInvalid},
        {"2024-01-02T03:04:05 \xe2\x88\x92 02:00", kInvalid},
        {"2024-01-02T03:04:05U", kInvalid},
        {"2024-01-02 T03:04:05Z", kInvalid},
        // The year's own range, and numbers past any machine integer.
        {"+262143-01-01T00:00:00Z", kOutOfRange},
        {"-262144-12-31T23:59:59Z", kOutOfRange},
        {"+300000-01-01T00:00:00Z", kOutOfRange},
        {"+99999999999999999999999999999-01-01T00:00:00Z", kOutOfRange},
        {"-99999999999999999999999999999-01-01T00:00:00Z", kOutOfRange},
        {"+300000-01-01Tx", kOutOfRange},
        // Within range as written, outside it once the offset is applied.
        {"+262142-12-31T23:59:59-00:01", kImpossible},
        {"-262143-01-01T00:00:00+00:01", kImpossible},
        {"-262143-01-01T00:00:59.999999999+00:01", kImpossible},
    };
    for (const auto& c : cases)
        expect_refused(parse_date_time_lenient, c);
    // One minute subtracted from 00:01:00 lands exactly on kFirstSecond, the earliest instant,
    // while 00:00:59.999999999 with the same offset is one nanosecond earlier and refused.
    expect_accepted(parse_date_time_lenient,
                    {"-262143-01-01T00:01:00+00:01", DateTime{kFirstSecond, 0}});
    // Adding one minute to 23:58:59 gives 23:59:59 on the last day, the last whole second;
    // 23:59:59 with the same offset would pass into a year beyond the range and is refused.
    expect_accepted(parse_date_time_lenient,
                    {"+262142-12-31T23:58:59-00:01", DateTime{kLastDay + 86'399, 0}});
}

// Against the lenient cases: a space after the seconds is kInvalid here, and a space after a
// complete offset is kTrailing because the strict form was already read whole.
TEST(ParseDateTimeStrict, ExplainsItsOwnFaults) {
    const Refused cases[] = {
        {"202", kTooShort},
        {"20x4-01-02T03:04:05Z", kInvalid},
        {"2024-01-02T03:04:05+24:00", kOutOfRange},
        {"2024-01-02T03:04:05+23:60", kOutOfRange},
        {"2024-01-02T03:04:05+02:00 ", kTrailing},
        {"2024-01-02T03:04:05 ", kInvalid},
        {"2024-01-02T03:04:05\xe2\x88\x92"
         "02:00",
         kInvalid},
    };
    for (const auto& c : cases)
        expect_refused(parse_date_time_strict, c);
}

TEST(ParseDateTimeLenientWithOffset, ReportsTheOffsetRead) {
    struct Case {
        std::string_view text;
        // Seconds east of UTC: -05:30 is -(5 * 3600 + 30 * 60) = -19'800, and a U+2212 minus
        // counts as a sign.
        std::int32_t offset;
    };
    const Case cases[] = {
        {"2024-01-02T03:04:05Z", 0},
        {"2024-01-02T03:04:05UTC", 0},
        {"2024-01-02T03:04:05+02:00", 7200},
        {"2024-01-02T03:04:05-05:30", -19800},
        {"2024-01-02T03:04:05\xe2\x88\x92"
         "00:01",
         -60},
        {"2024-01-02T03:04:05+23:59", 86'340},
    };
    for (const auto& c : cases) {
        auto t = parse_date_time_lenient_with_offset(c.text);
        ASSERT_TRUE(t.has_value()) << c.text;
        EXPECT_EQ(t->offset_seconds, c.offset) << c.text;
        // Reporting the offset must not change the instant the plain lenient reader gives.
        EXPECT_EQ(t->utc, parse_date_time_lenient(c.text)) << c.text;
    }
}

TEST(ParseDateTimeLenientUtc, AcceptsOnlyZeroOffsets) {
    // Zero offset in each accepted spelling: Z in either case, UTC, signed zero with or without a
    // colon or with a blank, and U+2212.
    const std::string_view zero[] = {
        "2024-01-02T03:04:05Z",
        "2024-01-02T03:04:05z",
        "2024-01-02T03:04:05UTC",
        "2024-01-02T03:04:05+00:00",
        "2024-01-02T03:04:05-0000",
        "2024-01-02T03:04:05 +00 00",
        "2024-01-02T03:04:05\xe2\x88\x92"
        "00:00",
        "2024-01-02 03:04:05.120+00:00",
    };
    for (auto text : zero) {
        auto t = parse_date_time_lenient_utc(text);
        ASSERT_TRUE(t.has_value()) << text << ": " << t.error();
        EXPECT_EQ(t->seconds, utc(2024, 1, 2, 3, 4, 5).seconds) << text;
    }
    for (auto text : {"2024-01-02T03:04:05+02:00", "2024-01-02T03:04:05-00:01",
                      "2024-01-02T03:04:05\xe2\x88\x92"
                      "05:30"})
        expect_refused(parse_date_time_lenient_utc, {text, kImpossible});
    // Other faults keep their own explanation.
    expect_refused(parse_date_time_lenient_utc, {"2024-01-02T03:04:05", kTooShort});
    // The month is out of range before the offset is looked at, so the range fault wins over
    // kImpossible.
    expect_refused(parse_date_time_lenient_utc, {"2024-13-02T03:04:05+02:00", kOutOfRange});
}

TEST(FormatDateTime, WritesAsFewFractionDigitsAsNeeded) {
    struct Case {
        DateTime t;
        std::string_view z;
    };
    // Fractions are written in three, six or nine digits, the fewest that hold the value exactly:
    // 120'500'000 nanos gives .120500, 1 nano gives .000000001.
    const Case cases[] = {
        {DateTime{0, 0}, "1970-01-01T00:00:00Z"},
        {utc(2024, 1, 2, 3, 4, 5), "2024-01-02T03:04:05Z"},
        {utc(2024, 1, 2, 3, 4, 5, 120'000'000), "2024-01-02T03:04:05.120Z"},
        {utc(2024, 1, 2, 3, 4, 5, 1'000'000), "2024-01-02T03:04:05.001Z"},
        {utc(2024, 1, 2, 3, 4, 5, 120'500'000), "2024-01-02T03:04:05.120500Z"},
        {utc(2024, 1, 2, 3, 4, 5, 1'000), "2024-01-02T03:04:05.000001Z"},
        {utc(2024, 1, 2, 3, 4, 5, 1), "2024-01-02T03:04:05.000000001Z"},
        {utc(2024, 1, 2, 10, 20, 30, 123'456'700), "2024-01-02T10:20:30.123456700Z"},
        {utc(2024, 1, 2, 3, 4, 5, 999'999'999), "2024-01-02T03:04:05.999999999Z"},
        {DateTime{-1, 500'000'000}, "1969-12-31T23:59:59.500Z"},
        // Leap seconds show as second 60.
        {utc(2016, 12, 31, 23, 59, 59, kLeap), "2016-12-31T23:59:60Z"},
        {utc(2016, 12, 31, 23, 59, 59, kLeap + 5'000'000), "2016-12-31T23:59:60.005Z"},
        {utc(2016, 12, 31, 23, 59, 59, kLeap + 999'999'999), "2016-12-31T23:59:60.999999999Z"},
        // Years outside 0..9999 carry a sign and at least four digits.
        {utc(0, 1, 1), "0000-01-01T00:00:00Z"},
        {utc(1, 1, 1), "0001-01-01T00:00:00Z"},
        {utc(9999, 12, 31, 23, 59, 59), "9999-12-31T23:59:59Z"},
        {utc(-1, 12, 31, 23, 59, 59), "-0001-12-31T23:59:59Z"},
        {utc(-12345, 6, 7), "-12345-06-07T00:00:00Z"},
        {utc(10000, 1, 1), "+10000-01-01T00:00:00Z"},
        {DateTime{kFirstSecond, 0}, "-262143-01-01T00:00:00Z"},
        {DateTime{kLastDay + 86'399, kLeap}, "+262142-12-31T23:59:60Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_date_time_z(c.t), c.z) << c.t.seconds;
        // The database form is the Z form with its final Z replaced, so "1970-01-01T00:00:00Z"
        // becomes "1970-01-01T00:00:00+00:00".
        std::string db(c.z.substr(0, c.z.size() - 1));
        db += "+00:00";
        EXPECT_EQ(format_date_time_db(c.t), db) << c.t.seconds;
    }
}

TEST(FormatDateTime, ReadsBackAsTheSameInstant) {
    const DateTime values[] = {
        DateTime{0, 0},
        utc(2024, 1, 2, 3, 4, 5, 120'000'000),
        utc(2024, 2, 29, 23, 59, 59, 120'500'000),
        utc(2024, 1, 2, 3, 4, 5, 7),
        utc(2016, 12, 31, 23, 59, 59, kLeap),
        utc(2016, 12, 31, 23, 59, 59, kLeap + 123'456'789),
        utc(0, 1, 1),
        utc(9999, 12, 31, 23, 59, 59, 999'999'999),
        utc(-1, 12, 31, 23, 59, 59),
        utc(10000, 1, 1),
        DateTime{kFirstSecond, 0},
        DateTime{kLastDay + 86'399, kLeap + 999'999'999},
    };
    for (const auto& t : values) {
        EXPECT_EQ(parse_date_time_lenient(format_date_time_z(t)), t) << format_date_time_z(t);
        EXPECT_EQ(parse_date_time_lenient(format_date_time_db(t)), t) << format_date_time_db(t);
        // Both writers state a zero offset, so the UTC-only reader must accept their output.
        EXPECT_EQ(parse_date_time_lenient_utc(format_date_time_db(t)), t);
        const CivilDateTime c = to_civil(t);
        // Strict reading takes only four unsigned year digits, so its round trip holds just for
        // years 0 to 9999; other years are written with a sign and refused as kInvalid.
        if (c.year >= 0 && c.year <= 9999) {
            EXPECT_EQ(parse_date_time_strict(format_date_time_db(t)), t);
            EXPECT_EQ(parse_date_time_strict(format_date_time_z(t)), t);
        } else {
            // Written without complaint, refused by the strict reader.
            EXPECT_EQ(parse_date_time_strict(format_date_time_db(t)),
                      std::unexpected(std::string(kInvalid)));
        }
    }
}

TEST(ToCivil, AgreesWithTheStandardCalendarOverManyYears) {
    using namespace std::chrono;
    // Every 997th day from about year -28000 to year 32000, with a time of day that moves.
    for (std::int64_t day = -11'000'000; day <= 11'000'000; day += 997) {
        // C++ keeps the dividend's sign in %, so negative days give negative remainders; for day
        // -1 this is -7'919.
        const std::int64_t second_of_day = (day * 7919) % 86'400;
        // Moves the remainder into 0..86'399: -7'919 becomes 78'481, so the instant stays inside
        // the intended day.
        const std::int64_t positive = second_of_day < 0 ? second_of_day + 86'400 : second_of_day;
        const DateTime t{day * 86'400 + positive, 42};
        const year_month_day ymd{sys_days{days{day}}};
        const CivilDateTime c = to_civil(t);
        ASSERT_EQ(c.year, static_cast<int>(ymd.year())) << day;
        ASSERT_EQ(c.month, static_cast<unsigned>(ymd.month())) << day;
        ASSERT_EQ(c.day, static_cast<unsigned>(ymd.day())) << day;
        // Time of day must rebuild the second within the day, and the 42 nanoseconds must pass
        // through unchanged.
        ASSERT_EQ(c.hour * 3600 + c.minute * 60 + c.second, positive) << day;
        ASSERT_EQ(c.nanos, 42u);
        // And the readers compute the same instant back from the text.
        ASSERT_EQ(parse_date_time_lenient(format_date_time_z(t)), t) << format_date_time_z(t);
    }
}

TEST(ToCivil, GivesYearsFarOutsideTheReadableRange) {
    // One second before the epoch must borrow a whole day: 1969-12-31 at second 59.
    const CivilDateTime before = to_civil(DateTime{-1, 0});
    EXPECT_EQ(before.year, 1969);
    EXPECT_EQ(before.month, 12u);
    EXPECT_EQ(before.day, 31u);
    EXPECT_EQ(before.second, 59u);
    // Civil fields keep second 59 and carry the leap marker in nanos rather than showing second
    // 60.
    const CivilDateTime leap = to_civil(utc(2016, 12, 31, 23, 59, 59, kLeap + 5));
    EXPECT_EQ(leap.second, 59u);
    EXPECT_EQ(leap.nanos, kLeap + 5);
    EXPECT_EQ(to_civil(DateTime{kFirstSecond, 0}).year, kMinYear);
    EXPECT_EQ(to_civil(DateTime{kLastDay, 0}).year, kMaxYear);
    // to_civil is not held to the readable range: one second before the earliest readable instant
    // gives kMinYear - 1.
    EXPECT_EQ(to_civil(DateTime{kFirstSecond - 1, 0}).year, kMinYear - 1);
    // 400 Gregorian years are 146097 days exactly.
    const std::int64_t far = 1'000 * 146'097LL * 86'400;
    // far is 1'000 cycles of 400 years in seconds, so both directions land on 1 January exactly
    // 400'000 years from 1970; 146'097LL keeps the product in 64 bits.
    EXPECT_EQ(to_civil(DateTime{far, 0}).year, 1970 + 400'000);
    EXPECT_EQ(to_civil(DateTime{-far, 0}).year, 1970 - 400'000);
}

TEST(NowUtc, ReadsTheSystemClockInStepsOf100Nanoseconds) {
    using namespace std::chrono;
    // Flooring before and ceiling after bound the whole seconds of now_utc even if the clock ticks
    // over between the calls.
    const auto before = floor<seconds>(system_clock::now()).time_since_epoch().count();
    const DateTime now = now_utc();
    const auto after = ceil<seconds>(system_clock::now()).time_since_epoch().count();
    EXPECT_GE(now.seconds, before);
    EXPECT_LE(now.seconds, after);
    // A fresh reading never carries the leap-second marker.
    EXPECT_LT(now.nanos, kLeap);
    // Readings come in steps of 100 nanoseconds, so the last two decimal digits of nanos are
    // always zero.
    EXPECT_EQ(now.nanos % 100, 0u);
}

}  // namespace
