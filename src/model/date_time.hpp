#pragma once
// Instants in UTC with nanoseconds, and every text form they take: the lenient reader of
// the rule JSON, the strict RFC 3339 reader of stored rows, and the two written forms
// (with "Z" inside JSON, with "+00:00" in the database). Pure functions, any thread.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace dovrel::model {

// Seconds since 1970-01-01T00:00:00Z (proleptic Gregorian, negative before it) and the
// nanoseconds within that second. `nanos` is below 1'000'000'000 except for a leap second,
// which is held as the second before it with `nanos` from 1'000'000'000 to 1'999'999'999.
struct DateTime {
    std::int64_t seconds = 0;
    std::uint32_t nanos = 0;
    friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

// A calendar date-time, broken down: in UTC as to_civil gives it, or a wall clock's (see the
// engine's local time); `year` may be negative or above 9999.
struct CivilDateTime {
    std::int64_t year = 1970;
    unsigned month = 1;       // 1..12
    unsigned day = 1;         // 1..31
    unsigned hour = 0;        // 0..23
    unsigned minute = 0;      // 0..59
    unsigned second = 0;      // 0..59 (a leap second shows as 60 only in written text)
    std::uint32_t nanos = 0;  // as in DateTime: 1'000'000'000 or more for a leap second
};

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm), negative
// before it. Fields out of range give an unspecified number, without undefined behaviour.
inline constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Breaks an instant down in the proleptic Gregorian calendar. Total: any `seconds` value
// gives its date, far outside the range the readers accept included.
CivilDateTime to_civil(DateTime t);

// The instants the readers accept: from -262143-01-01T00:00:00Z through
// +262142-12-31T23:59:59.999999999Z (a leap second at that last second included). Every
// DateTime that a reader returns lies in this range.
inline constexpr std::int64_t kMinYear = -262143;
inline constexpr std::int64_t kMaxYear = 262142;

// Lenient reader of the rule JSON's date-time strings (any offset, "T", "t" or a blank,
// optional fraction, whitespace before numbers and separators). On failure returns the
// explanation alone: "input is out of range", "input contains invalid characters",
// "premature end of input", "trailing input" or "no possible date and time matching input".
//
// The accepted text, with [ws] any run of Unicode White_Space:
//   [ws] year [ws] "-" [ws] month [ws] "-" [ws] day ("T" | "t" | " ")
//   [ws] hour [ws] ":" [ws] minute [ws] ":" [ws] second ["." digits] [ws] offset [ws]
// year: 1 to 4 digits, or "+" or "-" and any number of digits; month, day, hour, minute,
// second: 1 or 2 digits; fraction digits past the ninth are passed over. offset: "Z", "z",
// "UTC" in any case, or "+", "-" or U+2212 MINUS SIGN, two digits of hours, any run of ":"
// and whitespace (possibly empty), two digits of minutes.
// Second 60 is a leap second, accepted at the end of any minute: it is held as second 59
// with 1'000'000'000 added to the nanoseconds, before the offset is applied.
// Faults: each field out of its own range (year outside kMinYear..kMaxYear, month 1..12,
// day 1..31, hour 0..23, minute 0..59, second 0..60, offset minutes 0..59, offset below
// 24 hours) is "input is out of range" as soon as it is read; a day that its month lacks
// (February 30, February 29 of a common year) is "input is out of range" once the whole
// text has been read; a local date-time within range whose UTC instant lies outside the
// range is "no possible date and time matching input".
[[nodiscard]] std::expected<DateTime, std::string> parse_date_time_lenient(std::string_view text);

// A lenient reading together with the offset it carried, in seconds east of UTC.
struct OffsetDateTime {
    DateTime utc;
    std::int32_t offset_seconds = 0;
};
[[nodiscard]] std::expected<OffsetDateTime, std::string> parse_date_time_lenient_with_offset(
    std::string_view text);

// The lenient reader for stored date-times that must be in UTC already: any zero offset
// ("Z", "z", "UTC", "+00:00", "-0000", ...) reads; a text that the lenient reader accepts
// with any other offset fails with "no possible date and time matching input".
[[nodiscard]] std::expected<DateTime, std::string> parse_date_time_lenient_utc(
    std::string_view text);

// Strict RFC 3339 reader of the database's stored date-times (four-digit year, two-digit
// fields, "T", "t" or one space, optional fraction, "Z" or a numeric offset). On failure
// returns the explanation text of the reader.
//
// The accepted text, nothing before or after it:
//   YYYY "-" MM "-" DD ("T" | "t" | " ") hh ":" mm ":" ss ["." digits] ("Z" | "z" | sign hh ":" mm)
// sign: "+" or "-" only. The faults and their texts are those of the lenient reader
// (year 0000..9999 always lies in range, so "no possible date and time matching input"
// cannot happen); the offset may be at most 23:59 either way. Second 60 is a leap second,
// held as in the lenient reader.
[[nodiscard]] std::expected<DateTime, std::string> parse_date_time_strict(std::string_view text);

// RFC 3339 with "Z": the JSON form. Fraction of 0, 3, 6 or 9 digits, as few as needed;
// a year outside 0..9999 carries an explicit sign and at least four digits.
std::string format_date_time_z(DateTime t);

// The same text with "+00:00" in place of "Z": the database form.
std::string format_date_time_db(DateTime t);

// The current time in UTC from the system clock, cut to a multiple of 100 nanoseconds (the
// resolution the stored forms are made for).
DateTime now_utc();

}  // namespace dovrel::model
