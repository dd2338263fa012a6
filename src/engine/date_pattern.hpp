#pragma once
// A strftime-style pattern written over a broken-down local date-time, with English month and
// day names and no dependence on the process's locale or time zone. Pure functions, any
// thread.
//
// Text outside items is copied unchanged. Items:
//   %Y year, at least four digits (a sign before a negative one)   %C century, 2 digits
//   %y year within the century, 2 digits   %G %g ISO 8601 week-based year (4 / 2 digits)
//   %m month 01-12   %d day 01-31   %e day, blank-padded   %j day of the year 001-366
//   %H hour 00-23   %k hour, blank-padded   %I hour 01-12   %l hour 1-12, blank-padded
//   %M minute 00-59   %S second 00-60   %s seconds since the Unix epoch
//   %p AM/PM   %P am/pm   %B %b %h month name, full / three letters   %A %a weekday name
//   %u weekday 1-7 (Monday 1)   %w weekday 0-6 (Sunday 0)   %U %W week of the year with
//   Sunday / Monday as its first day, 00-53   %V ISO 8601 week 01-53
//   %z offset from UTC as +hhmm   %Z the zone's abbreviation (may be empty)
//   %D = %m/%d/%y   %F = %Y-%m-%d   %T = %H:%M:%S   %R = %H:%M   %r = %I:%M:%S %p
//   %c = %a %b %e %H:%M:%S %Y   %x = %D   %X = %T   %n newline   %t tab   %% a percent sign
// A numeric item may carry one flag: "-" no padding, "_" blanks, "0" zeros (%-d gives 5);
// on other items the flag changes nothing. C's E and O modifiers are accepted and ignored
// before the items that C allows them on (%Ec, %Od, ...), as the C locale does.
// Anything else after "%" (an unknown letter, a flag without an item) and a "%" at the end
// are refused.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "model/date_time.hpp"

namespace dovrel::engine {

// A civil date-time as a clock on the wall shows it (its `nanos` unused), with the offset of
// its zone. Fields out of range give unspecified (but memory-safe) text; a year further than
// 2^34 from 0 is written as that bound.
struct BrokenDownTime : model::CivilDateTime {
    std::int32_t utc_offset_seconds = 0;
    std::string zone_abbreviation;
};

struct DatePatternError {
    enum class Kind { UnknownItem, PercentAtEnd };
    Kind kind = Kind::UnknownItem;
    std::size_t position = 0;  // offset of the refused item's "%"
    std::string item;          // the refused item as written, "%" included
};

[[nodiscard]] std::expected<std::string, DatePatternError> format_date_pattern(
    std::string_view pattern, const BrokenDownTime& time);

}  // namespace dovrel::engine
