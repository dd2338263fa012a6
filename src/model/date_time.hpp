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

// A calendar date-time in UTC, broken down; `year` may be negative or above 9999.
struct CivilDateTime {
    std::int64_t year = 1970;
    unsigned month = 1;   // 1..12
    unsigned day = 1;     // 1..31
    unsigned hour = 0;    // 0..23
    unsigned minute = 0;  // 0..59
    unsigned second = 0;  // 0..59 (a leap second shows as 60 only in written text)
    std::uint32_t nanos = 0;
};

CivilDateTime to_civil(DateTime t);

// Lenient reader of the rule JSON's date-time strings (any offset, "T", "t" or a blank,
// optional fraction, whitespace before numbers and separators). On failure returns the
// explanation alone: "input is out of range", "input contains invalid characters",
// "premature end of input", "trailing input" or "no possible date and time matching input".
std::expected<DateTime, std::string> parse_date_time_lenient(std::string_view text);

// Strict RFC 3339 reader of the database's stored date-times (four-digit year, two-digit
// fields, "T", "t" or one space, optional fraction, "Z" or a numeric offset). On failure
// returns the explanation text of the reader.
std::expected<DateTime, std::string> parse_date_time_strict(std::string_view text);

// RFC 3339 with "Z": the JSON form. Fraction of 0, 3, 6 or 9 digits, as few as needed;
// a year outside 0..9999 carries an explicit sign and at least four digits.
std::string format_date_time_z(DateTime t);

// The same text with "+00:00" in place of "Z": the database form.
std::string format_date_time_db(DateTime t);

// The current time in UTC.
DateTime now_utc();

}  // namespace dovrel::model
