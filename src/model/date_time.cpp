/*
 * Converts between text date-times and UTC instants, in both directions. Each reader first fills a
 * Fields record through a Cursor, which stops at the first fault and records it as a Fault code.
 * finish then checks the day against its month, folds a leap second into the nanoseconds and
 * subtracts the offset to get UTC. The public entry points turn a Fault into its message text.
 * Writing goes the other way: to_civil breaks an instant into calendar fields, and
 * format_with_offset prints them with a fixed offset suffix.
 */
#include "model/date_time.hpp"

#include <chrono>
#include <limits>

#include "util/digits.hpp"

namespace dovrel::model {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Inverse of days_from_civil. For example, z = 0 gives era 4, doe 135080, yoe 369, doy 306 and mp
// 10, so the result is year 369 + 1600 + 1 = 1970, month 1, day 1. The year of a March-based day
// count rolls over after February, which is why a month of 1 or 2 adds one to the year.
constexpr CivilDate civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

constexpr bool is_leap_year(std::int64_t y) {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// `m` must be 1..12 because it indexes kDays directly; the callers only pass months that bounded
// has already checked.
constexpr unsigned days_in_month(std::int64_t y, unsigned m) {
    constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap_year(y) ? 29 : kDays[m - 1];
}

// The accepted range in UTC seconds: the first second of kMinYear through the last second of
// kMaxYear. A leap second at kMaxSeconds still passes, because finish compares only the seconds.
constexpr std::int64_t kMinSeconds = days_from_civil(kMinYear, 1, 1) * kSecondsPerDay;
constexpr std::int64_t kMaxSeconds = days_from_civil(kMaxYear, 12, 31) * kSecondsPerDay + 86'399;

enum class Fault { OutOfRange, Invalid, TooShort, TooLong, Impossible };

// Impossible has no case of its own; it falls through to the final return.
std::string fault_text(Fault f) {
    switch (f) {
        case Fault::OutOfRange:
            return "input is out of range";
        case Fault::Invalid:
            return "input contains invalid characters";
        case Fault::TooShort:
            return "premature end of input";
        case Fault::TooLong:
            return "trailing input";
        case Fault::Impossible:
            break;
    }
    return "no possible date and time matching input";
}

// The fields as read, before the calendar is consulted.
struct Fields {
    std::int64_t year = 0;
    unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::uint32_t nanos = 0;
    std::int32_t offset_seconds = 0;
};

// A reading position over the text. Every step either advances or names the fault found
// at the current position.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ >= text_.size(); }
    // The caller must have checked at_end first; every use in this file does.
    char peek() const { return text_[pos_]; }
    void advance(std::size_t n = 1) { pos_ += n; }
    std::string_view rest() const { return text_.substr(pos_); }

    // Passes over any run of Unicode White_Space characters.
    void skip_whitespace() {
        // Each pass consumes one whole character of 1 to 3 bytes, and the loop ends at the first
        // byte that does not start one.
        while (std::size_t n = whitespace_length(rest()))
            pos_ += n;
    }

    [[nodiscard]] std::expected<void, Fault> literal(char c) {
        if (at_end())
            return std::unexpected(Fault::TooShort);
        if (peek() != c)
            return std::unexpected(Fault::Invalid);
        ++pos_;
        return {};
    }

    // Reads `min` to `max` decimal digits. A value past the range of int64 is out of range.
    [[nodiscard]] std::expected<std::int64_t, Fault> number(std::size_t min, std::size_t max) {
        std::int64_t value = 0;
        std::size_t count = 0;
        while (count < max && !at_end() && util::is_digit(peek())) {
            const int digit = peek() - '0';
            // Checked before multiplying, so value * 10 + digit can never exceed the int64
            // maximum. A year like "+99999999999999999999" stops here with OutOfRange instead of
            // wrapping.
            if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
                return std::unexpected(Fault::OutOfRange);
            value = value * 10 + digit;
            ++count;
            ++pos_;
        }
        // Too few digits is a premature end when the text has run out, and an invalid character
        // otherwise.
        if (count < min)
            return std::unexpected(at_end() ? Fault::TooShort : Fault::Invalid);
        return value;
    }

    // Reads a fraction of a second after its ".": at least one digit; the first nine are
    // kept, the rest passed over.
    [[nodiscard]] std::expected<std::uint32_t, Fault> fraction() {
        const std::size_t start = pos_;
        auto digits = number(1, 9);
        if (!digits)
            return std::unexpected(digits.error());
        std::uint32_t nanos = static_cast<std::uint32_t>(*digits);
        // Scales by the digits actually read. For ".5", one digit gives 5 × 10^8 = 500'000'000 ns,
        // and ".123456789" is taken as it stands.
        for (std::size_t n = pos_ - start; n < 9; ++n)
            nanos *= 10;
        // Digits past the ninth are consumed but do not affect the value, so the fraction is
        // truncated, not rounded.
        while (!at_end() && util::is_digit(peek()))
            ++pos_;
        return nanos;
    }

    // The fraction when a "." stands here, else 0 nanoseconds.
    [[nodiscard]] std::expected<std::uint32_t, Fault> optional_fraction() {
        if (at_end() || peek() != '.')
            return 0;
        advance();
        return fraction();
    }

    // Bytes of the White_Space character at the start of `s`, 0 when there is none.
    static std::size_t whitespace_length(std::string_view s) {
        if (s.empty())
            return 0;
        // Reads a zero past the end of the text, so a multi-byte sequence cut off by the end of
        // the text matches nothing and gives 0.
        const auto b = [&](std::size_t i) {
            return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u;
        };
        const unsigned c0 = b(0);
        if ((c0 >= 0x09 && c0 <= 0x0D) || c0 == 0x20)
            return 1;
        if (c0 == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0))
            return 2;
        if (c0 == 0xE1 && b(1) == 0x9A && b(2) == 0x80)  // U+1680
            return 3;
        if (c0 == 0xE2 && b(1) == 0x80 &&
            ((b(2) >= 0x80 && b(2) <= 0x8A) ||               // U+2000..U+200A
             b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))  // U+2028, U+2029, U+202F
            return 3;
        if (c0 == 0xE2 && b(1) == 0x81 && b(2) == 0x9F)  // U+205F
            return 3;
        if (c0 == 0xE3 && b(1) == 0x80 && b(2) == 0x80)  // U+3000
            return 3;
        return 0;
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

using Read = std::expected<void, Fault>;

// A field of `min` to `max` digits whose value must lie in lo..hi.
[[nodiscard]] std::expected<unsigned, Fault> bounded(Cursor& c, std::size_t min, std::size_t max,
                                                     unsigned lo, unsigned hi) {
    // The digit count is checked first (TooShort or Invalid), then the value range (OutOfRange).
    auto v = c.number(min, max);
    if (!v)
        return std::unexpected(v.error());
    if (*v < lo || *v > hi)
        return std::unexpected(Fault::OutOfRange);
    return static_cast<unsigned>(*v);
}

// Both readers share this separator, and neither allows whitespace before it; the lenient reader
// skips whitespace after it, before the hour.
[[nodiscard]] Read date_time_separator(Cursor& c) {
    if (c.at_end())
        return std::unexpected(Fault::TooShort);
    const char sep = c.peek();
    if (sep != 'T' && sep != 't' && sep != ' ')
        return std::unexpected(Fault::Invalid);
    c.advance();
    return {};
}

// Checks the day against its month and applies the offset.
[[nodiscard]] std::expected<OffsetDateTime, Fault> finish(const Fields& f) {
    // Until here the day was only checked against 1..31, so February 30 is refused only now, after
    // the whole text has been read.
    if (f.day > days_in_month(f.year, f.month))
        return std::unexpected(Fault::OutOfRange);
    // Second 60 is counted as second 59 in the arithmetic, and the extra second goes into the
    // nanoseconds. "23:59:60Z" becomes second 59 with nanos + 1'000'000'000.
    const bool leap = f.second == 60;
    const std::int64_t local = days_from_civil(f.year, f.month, f.day) * kSecondsPerDay +
                               f.hour * 3600 + f.minute * 60 + (leap ? 59 : f.second);
    // Offsets are seconds east of UTC, so they are subtracted. For example,
    // "2024-01-01T00:30:00+01:00" gives local minus 3600, which is 2023-12-31T23:30:00Z.
    const std::int64_t utc = local - f.offset_seconds;
    // The local fields are in range, but the offset can push the instant past either end. That
    // case is Impossible, not OutOfRange.
    if (utc < kMinSeconds || utc > kMaxSeconds)
        return std::unexpected(Fault::Impossible);
    return OffsetDateTime{DateTime{utc, f.nanos + (leap ? kNanosPerSecond : 0)}, f.offset_seconds};
}

bool starts_with_utc(std::string_view s) {
    if (s.size() < 3)
        return false;
    // Upper-cases ASCII letters only; every other byte compares unchanged.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return upper(s[0]) == 'U' && upper(s[1]) == 'T' && upper(s[2]) == 'C';
}

[[nodiscard]] Read lenient_offset(Cursor& c, Fields& f) {
    // "UTC" is tried before the end-of-text check. It needs three bytes, so a shorter rest falls
    // through to the single-character forms.
    if (starts_with_utc(c.rest())) {
        c.advance(3);
        return {};
    }
    if (c.at_end())
        return std::unexpected(Fault::TooShort);
    bool negative = false;
    if (c.peek() == 'Z' || c.peek() == 'z') {
        c.advance();
        return {};
    } else if (c.peek() == '+') {
        c.advance();
    } else if (c.peek() == '-') {
        negative = true;
        c.advance();
    } else if (c.rest().starts_with("\xE2\x88\x92")) {  // U+2212 MINUS SIGN
        negative = true;
        c.advance(3);
    } else {
        return std::unexpected(Fault::Invalid);
    }
    auto hours = c.number(2, 2);
    if (!hours)
        return std::unexpected(hours.error());
    // Consumes any mix of colons and whitespace, including none, so "+05:30", "+0530" and "+05 :
    // 30" all read the same.
    while (!c.at_end()) {
        if (c.peek() == ':')
            c.advance();
        else if (std::size_t n = Cursor::whitespace_length(c.rest()))
            c.advance(n);
        else
            break;
    }
    auto minutes = bounded(c, 2, 2, 0, 59);
    if (!minutes)
        return std::unexpected(minutes.error());
    const std::int64_t seconds = *hours * 3600 + *minutes * 60;
    // Hours get no range check of their own. "+24:00" reaches 86'400 here and is refused, while
    // "+23:59" passes.
    if (seconds >= kSecondsPerDay)
        return std::unexpected(Fault::OutOfRange);
    f.offset_seconds = static_cast<std::int32_t>(negative ? -seconds : seconds);
    return {};
}

[[nodiscard]] std::expected<Fields, Fault> read_lenient(std::string_view text) {
    Cursor c(text);
    Fields f;
    Read step;
    // Each step reads one piece; the first fault ends the reading.
    const auto field = [&](std::size_t max, unsigned lo, unsigned hi, unsigned& out) -> Read {
        c.skip_whitespace();
        auto v = bounded(c, 1, max, lo, hi);
        if (!v)
            return std::unexpected(v.error());
        out = *v;
        return {};
    };
    const auto separator = [&](char sep) -> Read {
        c.skip_whitespace();
        return c.literal(sep);
    };

    c.skip_whitespace();
    // A signed year may have any number of digits; the overflow check in number and the
    // kMinYear..kMaxYear check below bound it.
    if (!c.at_end() && (c.peek() == '+' || c.peek() == '-')) {
        const bool negative = c.peek() == '-';
        c.advance();
        auto v = c.number(1, std::numeric_limits<std::size_t>::max());
        if (!v)
            return std::unexpected(v.error());
        f.year = negative ? -*v : *v;
    } else {
        auto v = c.number(1, 4);
        if (!v)
            return std::unexpected(v.error());
        f.year = *v;
    }
    if (f.year < kMinYear || f.year > kMaxYear)
        return std::unexpected(Fault::OutOfRange);

    // Short-circuit evaluation leaves the first failing step in `step`, so its fault is the one
    // reported and no later field is read.
    if (!(step = separator('-')) || !(step = field(2, 1, 12, f.month)) ||
        !(step = separator('-')) || !(step = field(2, 1, 31, f.day)) ||
        !(step = date_time_separator(c)) || !(step = field(2, 0, 23, f.hour)) ||
        !(step = separator(':')) || !(step = field(2, 0, 59, f.minute)) ||
        !(step = separator(':')) || !(step = field(2, 0, 60, f.second)))
        return std::unexpected(step.error());
    if (auto nanos = c.optional_fraction(); nanos)
        f.nanos = *nanos;
    else
        return std::unexpected(nanos.error());
    // Whitespace is allowed between the seconds or fraction and the offset, and again after the
    // offset, before the end of the text.
    c.skip_whitespace();
    if (!(step = lenient_offset(c, f)))
        return std::unexpected(step.error());
    c.skip_whitespace();
    if (!c.at_end())
        return std::unexpected(Fault::TooLong);
    return f;
}

[[nodiscard]] std::expected<Fields, Fault> read_strict(std::string_view text) {
    Cursor c(text);
    Fields f;
    Read step;
    const auto field = [&](unsigned lo, unsigned hi, unsigned& out) -> Read {
        auto v = bounded(c, 2, 2, lo, hi);
        if (!v)
            return std::unexpected(v.error());
        out = *v;
        return {};
    };

    // Exactly four digits, with no sign and no whitespace. Years 0000..9999 always lie within
    // kMinYear..kMaxYear, so there is no range check.
    auto year = c.number(4, 4);
    if (!year)
        return std::unexpected(year.error());
    f.year = *year;
    if (!(step = c.literal('-')) || !(step = field(1, 12, f.month)) || !(step = c.literal('-')) ||
        !(step = field(1, 31, f.day)) || !(step = date_time_separator(c)) ||
        !(step = field(0, 23, f.hour)) || !(step = c.literal(':')) ||
        !(step = field(0, 59, f.minute)) || !(step = c.literal(':')) ||
        !(step = field(0, 60, f.second)))
        return std::unexpected(step.error());
    if (auto nanos = c.optional_fraction(); nanos)
        f.nanos = *nanos;
    else
        return std::unexpected(nanos.error());

    // The strict form requires an offset; "UTC", U+2212 and whitespace are not accepted here.
    if (c.at_end())
        return std::unexpected(Fault::TooShort);
    if (c.peek() == 'Z' || c.peek() == 'z') {
        c.advance();
    } else if (c.peek() == '+' || c.peek() == '-') {
        const bool negative = c.peek() == '-';
        c.advance();
        unsigned hours = 0;
        unsigned minutes = 0;
        // Offset hours are first read in 0..99 so that any two digits parse. The 23-hour limit is
        // applied afterwards and gives the same OutOfRange fault.
        if (!(step = field(0, 99, hours)) || !(step = c.literal(':')) ||
            !(step = field(0, 59, minutes)))
            return std::unexpected(step.error());
        if (hours > 23)
            return std::unexpected(Fault::OutOfRange);
        const auto seconds = static_cast<std::int32_t>(hours * 3600 + minutes * 60);
        f.offset_seconds = negative ? -seconds : seconds;
    } else {
        return std::unexpected(Fault::Invalid);
    }
    if (!c.at_end())
        return std::unexpected(Fault::TooLong);
    return f;
}

template <class T>
[[nodiscard]] std::expected<T, std::string> explained(std::expected<T, Fault> r) {
    // Success passes the value through; a failure becomes its message text.
    if (r)
        return *std::move(r);
    return std::unexpected(fault_text(r.error()));
}

// Pads on the left to at least `width` digits and never truncates, so year 262142 prints with all
// six digits.
void append_padded(std::string& out, std::uint64_t value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    out += digits;
}

std::string format_with_offset(DateTime t, std::string_view offset) {
    const CivilDateTime c = to_civil(t);
    // Any nanos of 1'000'000'000 or more mark a leap second. The remainder is the real fraction,
    // and the shown second is raised from 59 to 60.
    const bool leap = t.nanos >= kNanosPerSecond;
    const std::uint32_t n = t.nanos % kNanosPerSecond;

    std::string out;
    out.reserve(40);
    // Years 0..9999 print as four plain digits; any other year gets a sign, so year -5 prints as
    // "-0005" and 10000 as "+10000".
    if (c.year >= 0 && c.year <= 9999) {
        append_padded(out, static_cast<std::uint64_t>(c.year), 4);
    } else {
        out += c.year < 0 ? '-' : '+';
        // Negated as unsigned so that no year overflows.
        const auto magnitude = c.year < 0 ? 0 - static_cast<std::uint64_t>(c.year)
                                          : static_cast<std::uint64_t>(c.year);
        append_padded(out, magnitude, 4);
    }
    out += '-';
    append_padded(out, c.month, 2);
    out += '-';
    append_padded(out, c.day, 2);
    out += 'T';
    append_padded(out, c.hour, 2);
    out += ':';
    append_padded(out, c.minute, 2);
    out += ':';
    append_padded(out, c.second + (leap ? 1 : 0), 2);
    if (n != 0) {
        out += '.';
        // Uses the shortest of 3, 6 or 9 digits that is exact. 500'000'000 prints ".500", 120'000
        // prints ".000120" and 1'500 prints ".000001500".
        if (n % 1'000'000 == 0)
            append_padded(out, n / 1'000'000, 3);
        else if (n % 1'000 == 0)
            append_padded(out, n / 1'000, 6);
        else
            append_padded(out, n, 9);
    }
    out += offset;
    return out;
}

}  // namespace

CivilDateTime to_civil(DateTime t) {
    // Division truncates toward zero, so a negative remainder is moved into the previous day. For
    // seconds = -1, that is day -1 at 86'399, which is 1969-12-31 23:59:59.
    std::int64_t days = t.seconds / kSecondsPerDay;
    std::int64_t second_of_day = t.seconds % kSecondsPerDay;
    if (second_of_day < 0) {
        second_of_day += kSecondsPerDay;
        --days;
    }
    const CivilDate date = civil_from_days(days);
    CivilDateTime c;
    c.year = date.year;
    c.month = date.month;
    c.day = date.day;
    c.hour = static_cast<unsigned>(second_of_day / 3600);
    c.minute = static_cast<unsigned>(second_of_day / 60 % 60);
    c.second = static_cast<unsigned>(second_of_day % 60);
    // Passed through unchanged, so a leap second keeps nanos of 1'000'000'000 or more here as
    // well.
    c.nanos = t.nanos;
    return c;
}

std::expected<OffsetDateTime, std::string> parse_date_time_lenient_with_offset(
    std::string_view text) {
    auto fields = read_lenient(text);
    if (!fields)
        return std::unexpected(fault_text(fields.error()));
    return explained(finish(*fields));
}

std::expected<DateTime, std::string> parse_date_time_lenient(std::string_view text) {
    auto read = parse_date_time_lenient_with_offset(text);
    if (!read)
        return std::unexpected(std::move(read.error()));
    return read->utc;
}

std::expected<DateTime, std::string> parse_date_time_lenient_utc(std::string_view text) {
    auto read = parse_date_time_lenient_with_offset(text);
    if (!read)
        return std::unexpected(std::move(read.error()));
    // Any offset that reads as zero passes ("+00:00", "-0000", "UTC"); any other offset is refused
    // with the Impossible text.
    if (read->offset_seconds != 0)
        return std::unexpected(fault_text(Fault::Impossible));
    return read->utc;
}

std::expected<DateTime, std::string> parse_date_time_strict(std::string_view text) {
    auto fields = read_strict(text);
    if (!fields)
        return std::unexpected(fault_text(fields.error()));
    auto done = explained(finish(*fields));
    if (!done)
        return std::unexpected(std::move(done.error()));
    return done->utc;
}

std::string format_date_time_z(DateTime t) {
    return format_with_offset(t, "Z");
}

std::string format_date_time_db(DateTime t) {
    return format_with_offset(t, "+00:00");
}

DateTime now_utc() {
    using namespace std::chrono;
    const auto since_epoch =
        duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    // Floor division, so that a clock before 1970 still gives nanoseconds below a second.
    std::int64_t seconds = since_epoch / 1'000'000'000;
    // For -1 ns since the epoch, the adjustment gives seconds -1 and nanos 999'999'999.
    std::int64_t nanos = since_epoch % 1'000'000'000;
    if (nanos < 0) {
        nanos += 1'000'000'000;
        --seconds;
    }
    // Truncates to a multiple of 100 ns, so 999'999'999 becomes 999'999'900.
    nanos -= nanos % 100;
    return DateTime{seconds, static_cast<std::uint32_t>(nanos)};
}

}  // namespace dovrel::model
