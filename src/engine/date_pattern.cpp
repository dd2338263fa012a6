/*
 * Formats a strftime-style pattern over a BrokenDownTime without the C library or its locale.
 * Fields derives every value the items need once from the time: the bounded year, days since the
 * epoch, weekday, day of year, ISO week and ISO year. format_date_pattern walks the pattern,
 * reading an optional flag and then an optional E or O modifier after each "%", and hands the item
 * to write_item. write_item writes numbers through write_number, which applies the flag's padding,
 * and expands composite items by running write_pattern over a fixed sub-pattern. The first refused
 * item ends formatting with an error giving its position and text.
 */
#include "engine/date_pattern.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace dovrel::engine {
namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

// Rounds toward negative infinity instead of toward zero: floor_div(-7, 2) is -3 by truncation,
// less 1 because the remainder is nonzero and the signs differ, giving -4.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}
// The result takes the divisor's sign: floor_mod(-7, 2) is -7 - (-4 * 2) = 1, and for year -1 %y
// gives 99 and %C gives -1.
std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
    return a - floor_div(a, b) * b;
}

// The epoch's day 0 is a Thursday, hence the +4: day 0 gives 4, and day -1 gives floor_mod(3, 7) =
// 3, a Wednesday.
unsigned weekday_of_days(std::int64_t days) {  // 0 = Sunday
    return static_cast<unsigned>(floor_mod(days + 4, 7));
}

// Years this far from 0 are written as this bound: the date arithmetic below stays well
// inside 64 bits for any day and month, and such a year is out of range anyway.
constexpr std::int64_t kYearBound = std::int64_t{1} << 34;

struct Fields {
    const BrokenDownTime& t;
    std::int64_t year = 0;  // t.year within the bound
    std::int64_t days = 0;  // since the epoch
    unsigned weekday = 0;   // 0 = Sunday
    unsigned year_day = 0;  // 0 = 1 January
    std::int64_t iso_year = 0;
    unsigned iso_week = 0;

    // t is a reference, so a Fields must not outlive the time it was built from; day_of_year runs
    // 0 to 365 for a valid date.
    explicit Fields(const BrokenDownTime& time) : t(time) {
        year = std::clamp(t.year, -kYearBound, kYearBound);
        days = model::days_from_civil(year, t.month, t.day);
        weekday = weekday_of_days(days);
        const std::int64_t day_of_year = days - model::days_from_civil(year, 1, 1);
        year_day = static_cast<unsigned>(day_of_year);
        // A year has 53 ISO weeks exactly when it begins or ends on a Thursday.
        const auto weeks_in = [](std::int64_t y) {
            const unsigned jan1 = weekday_of_days(model::days_from_civil(y, 1, 1));
            const unsigned dec31 = weekday_of_days(model::days_from_civil(y, 12, 31));
            return (jan1 == 4 || dec31 == 4) ? 53 : 52;  // a Thursday on either end
        };
        const std::int64_t iso_weekday = weekday == 0 ? 7 : weekday;
        // The numerator is at least 4, so integer division floors. For Friday 1 January 2021: (0 +
        // 1 - 5 + 10) / 7 = 0, so the day falls in the last week of 2020, which began on a
        // Wednesday and ended on a Thursday and so has 53 weeks.
        const std::int64_t week = (day_of_year + 1 - iso_weekday + 10) / 7;
        iso_year = year;
        if (week < 1) {
            iso_year = year - 1;
            iso_week = static_cast<unsigned>(weeks_in(iso_year));
        } else if (week > weeks_in(year)) {
            iso_year = year + 1;
            iso_week = 1;
        } else {
            iso_week = static_cast<unsigned>(week);
        }
    }
    // Hours 0 and 12 both give 12, and 13 gives 1.
    unsigned hour12() const { return t.hour % 12 == 0 ? 12 : t.hour % 12; }
};

// Default keeps each item's own fill, None drops padding, and Blank and Zero force the fill
// character.
enum class Pad { Default, None, Blank, Zero };

void write_number(std::string& out, std::int64_t value, std::size_t width, char default_pad,
                  Pad pad) {
    // Negating in unsigned arithmetic yields the magnitude even for the most negative 64-bit
    // value.
    const bool negative = value < 0;
    std::string digits = std::to_string(negative ? -static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value));
    char fill = default_pad;
    if (pad == Pad::Blank)
        fill = ' ';
    else if (pad == Pad::Zero)
        fill = '0';
    // The width counts digits; a sign comes on top ("-0001").
    const std::size_t missing =
        pad == Pad::None || digits.size() >= width ? 0 : width - digits.size();
    // Zeros go after the sign and blanks before it: -5 at width 4 gives "-0005" with zeros but "
    // -5" with blanks.
    if (fill == '0') {
        if (negative)
            out.push_back('-');
        out.append(missing, '0');
    } else {
        out.append(missing, ' ');
        if (negative)
            out.push_back('-');
    }
    out.append(digits);
}

// E passes only before c, C, x, X, y and Y, and O only before the numeric items listed; any other
// pair is refused before anything is written.
bool modifier_allowed(char modifier, char item) {
    const std::string_view allowed = modifier == 'E' ? "cCxXyY" : "deHImMSuUVwWy";
    return allowed.find(item) != std::string_view::npos;
}

// Writes one item; false when `item` names none.
bool write_item(std::string& out, char item, Pad pad, const Fields& f);

// Inner items always get default padding, so a flag on a composite item such as %-D changes none
// of its numbers.
bool write_pattern(std::string& out, std::string_view pattern, const Fields& f) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out.push_back(pattern[i]);
            continue;
        }
        // Composite items are made of known items only.
        if (i + 1 >= pattern.size() || !write_item(out, pattern[i + 1], Pad::Default, f))
            return false;
        ++i;
    }
    return true;
}

bool write_item(std::string& out, char item, Pad pad, const Fields& f) {
    const BrokenDownTime& t = f.t;
    // Each numeric item passes its minimum width and default fill, and the pattern's flag travels
    // in as pad.
    const auto number = [&](std::int64_t value, std::size_t width, char default_pad = '0') {
        write_number(out, value, width, default_pad, pad);
        return true;
    };
    switch (item) {
        case 'Y':
            return number(f.year, 4);
        case 'C':
            return number(floor_div(f.year, 100), 2);
        case 'y':
            return number(floor_mod(f.year, 100), 2);
        case 'G':
            return number(f.iso_year, 4);
        case 'g':
            return number(floor_mod(f.iso_year, 100), 2);
        case 'm':
            return number(t.month, 2);
        case 'd':
            return number(t.day, 2);
        case 'e':
            return number(t.day, 2, ' ');
        case 'j':
            return number(f.year_day + 1, 3);
        case 'H':
            return number(t.hour, 2);
        case 'k':
            return number(t.hour, 2, ' ');
        case 'I':
            return number(f.hour12(), 2);
        case 'l':
            return number(f.hour12(), 2, ' ');
        case 'M':
            return number(t.minute, 2);
        case 'S':
            return number(t.second, 2);
        case 's':
            // Wall-clock seconds since the epoch minus the zone's offset give seconds since the
            // epoch in UTC; width 1 means only a sign is ever added.
            return number(
                f.days * 86400 + t.hour * 3600 + t.minute * 60 + t.second - t.utc_offset_seconds,
                1);
        case 'u':
            return number(f.weekday == 0 ? 7 : f.weekday, 1);
        case 'w':
            return number(f.weekday, 1);
        case 'U':
            // Weeks start on Sunday: a 1 January that is a Sunday is week (0 + 7 - 0) / 7 = 1,
            // while one that is a Monday is week 0 until the first Sunday.
            return number((f.year_day + 7 - f.weekday) / 7, 2);
        case 'W':
            // The same with Monday as the first day: (weekday + 6) % 7 turns Sunday's 0 into 6 and
            // Monday's 1 into 0.
            return number((f.year_day + 7 - (f.weekday + 6) % 7) / 7, 2);
        case 'V':
            return number(f.iso_week, 2);
        case 'p':
            out.append(t.hour < 12 ? "AM" : "PM");
            return true;
        case 'P':
            out.append(t.hour < 12 ? "am" : "pm");
            return true;
        case 'B':
            // Month 1 maps to index 0 and month 12 to index 11.
            out.append(kMonthNames[(t.month + 11) % 12]);
            return true;
        case 'b':
        case 'h':
            out.append(kMonthNames[(t.month + 11) % 12].substr(0, 3));
            return true;
        case 'A':
            out.append(kDayNames[f.weekday]);
            return true;
        case 'a':
            out.append(kDayNames[f.weekday].substr(0, 3));
            return true;
        // Shown to the whole minute, with flags ignored: an offset of -19800 seconds is 330
        // minutes and gives "-0530".
        case 'z': {
            const std::int64_t offset = t.utc_offset_seconds;
            const std::int64_t minutes = std::llabs(offset) / 60;
            out.push_back(offset < 0 ? '-' : '+');
            write_number(out, minutes / 60, 2, '0', Pad::Default);
            write_number(out, minutes % 60, 2, '0', Pad::Default);
            return true;
        }
        case 'Z':
            out.append(t.zone_abbreviation);
            return true;
        case 'D':
        // The C locale's date is the same as %D.
        case 'x':
            return write_pattern(out, "%m/%d/%y", f);
        case 'F':
            return write_pattern(out, "%Y-%m-%d", f);
        case 'T':
        case 'X':
            return write_pattern(out, "%H:%M:%S", f);
        case 'R':
            return write_pattern(out, "%H:%M", f);
        case 'r':
            return write_pattern(out, "%I:%M:%S %p", f);
        case 'c':
            return write_pattern(out, "%a %b %e %H:%M:%S %Y", f);
        case 'n':
            out.push_back('\n');
            return true;
        case 't':
            out.push_back('\t');
            return true;
        case '%':
            out.push_back('%');
            return true;
        default:
            // Nothing is written for an unknown item, and the caller reports it.
            return false;
    }
}

// The bytes of the character that starts at `at`: a whole UTF-8 sequence when it is one.
std::size_t character_length(std::string_view text, std::size_t at) {
    // The lead byte's high bits give the UTF-8 sequence length. Only continuation bytes actually
    // present are counted, so a cut-off sequence yields fewer bytes and never runs past the end.
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t n = 1;
    while (n < length && at + n < text.size() &&
           (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

}  // namespace

std::expected<std::string, DatePatternError> format_date_pattern(std::string_view pattern,
                                                                 const BrokenDownTime& time) {
    const Fields fields(time);
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out.push_back(pattern[i]);
            continue;
        }
        // start keeps the offset of the "%" for error reports, and i now points past it.
        const std::size_t start = i++;
        Pad pad = Pad::Default;
        // A flag must come before a modifier: "%-Ed" is accepted, while in "%E-d" the item is '-'
        // and is refused.
        if (i < pattern.size() && (pattern[i] == '-' || pattern[i] == '_' || pattern[i] == '0')) {
            pad = pattern[i] == '-' ? Pad::None : pattern[i] == '_' ? Pad::Blank : Pad::Zero;
            ++i;
        }
        char modifier = 0;
        if (i < pattern.size() && (pattern[i] == 'E' || pattern[i] == 'O')) {
            modifier = pattern[i];
            ++i;
        }
        // A pattern that ends after "%", a flag or a modifier is refused with everything from the
        // "%" on, for example "%-".
        if (i >= pattern.size()) {
            return std::unexpected(DatePatternError{DatePatternError::Kind::PercentAtEnd, start,
                                                    std::string(pattern.substr(start))});
        }
        const char item = pattern[i];
        const bool accepted = (modifier == 0 || modifier_allowed(modifier, item)) &&
                              write_item(out, item, pad, fields);
        if (!accepted) {
            // The refused text takes in the whole character after the "%", so a multi-byte letter
            // is reported whole.
            const std::size_t end = i + character_length(pattern, i);
            return std::unexpected(
                DatePatternError{DatePatternError::Kind::UnknownItem, start,
                                 std::string(pattern.substr(start, end - start))});
        }
    }
    // Output is returned only when every item was accepted; on a refusal the partial text is
    // dropped.
    return out;
}

}  // namespace dovrel::engine
