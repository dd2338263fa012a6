#include "engine/local_time.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <optional>

namespace dovrel::engine {
namespace {

// Instants this far from the epoch (about 278,000 years) are taken as this bound, so that
// adding the offset cannot overflow; no file carries such a time.
constexpr std::int64_t kInstantBound = std::int64_t{1} << 43;

}  // namespace

BrokenDownTime time_at_offset(std::int64_t unix_seconds, std::int32_t utc_offset_seconds) {
    BrokenDownTime t;
    static_cast<model::CivilDateTime&>(t) = model::to_civil(model::DateTime{
        std::clamp(unix_seconds, -kInstantBound, kInstantBound) + utc_offset_seconds, 0});
    t.utc_offset_seconds = utc_offset_seconds;
    return t;
}

BrokenDownTime local_time_at(std::int64_t unix_seconds) {
    if constexpr (sizeof(std::time_t) < sizeof(std::int64_t)) {
        if (unix_seconds < std::numeric_limits<std::time_t>::min() ||
            unix_seconds > std::numeric_limits<std::time_t>::max())
            return time_at_offset(unix_seconds, 0);
    }
    const auto instant = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    if (::localtime_r(&instant, &tm) == nullptr)
        return time_at_offset(unix_seconds, 0);
    BrokenDownTime t;
    t.year = static_cast<std::int64_t>(tm.tm_year) + 1900;
    t.month = static_cast<unsigned>(tm.tm_mon + 1);
    t.day = static_cast<unsigned>(tm.tm_mday);
    t.hour = static_cast<unsigned>(tm.tm_hour);
    t.minute = static_cast<unsigned>(tm.tm_min);
    t.second = static_cast<unsigned>(tm.tm_sec);
    t.utc_offset_seconds = static_cast<std::int32_t>(tm.tm_gmtoff);
    t.zone_abbreviation = tm.tm_zone != nullptr ? tm.tm_zone : "";
    return t;
}

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

LocalDay utc_day_of(std::int64_t unix_seconds) {
    const std::int64_t clamped = std::clamp(unix_seconds, -kInstantBound, kInstantBound);
    const std::int64_t day =
        (clamped >= 0 ? clamped : clamped - (kSecondsPerDay - 1)) / kSecondsPerDay;
    return LocalDay{day * kSecondsPerDay, (day + 1) * kSecondsPerDay};
}

// The instant at which the local date (year, month, day) begins; mktime moves a wall-clock
// time that the zone skips past the gap, and counts the day past a month's end on into the
// next month.
std::optional<std::int64_t> local_midnight(const std::tm& date, int days_ahead) {
    std::tm tm{};
    tm.tm_year = date.tm_year;
    tm.tm_mon = date.tm_mon;
    tm.tm_mday = date.tm_mday + days_ahead;
    tm.tm_isdst = -1;
    const std::time_t at = ::mktime(&tm);
    if (at == static_cast<std::time_t>(-1))
        return std::nullopt;  // also a real instant, a second before 1970; no "today" is there
    return static_cast<std::int64_t>(at);
}

}  // namespace

LocalDay local_day_of(std::int64_t unix_seconds) {
    if constexpr (sizeof(std::time_t) < sizeof(std::int64_t)) {
        if (unix_seconds < std::numeric_limits<std::time_t>::min() ||
            unix_seconds > std::numeric_limits<std::time_t>::max())
            return utc_day_of(unix_seconds);
    }
    const auto instant = static_cast<std::time_t>(unix_seconds);
    std::tm date{};
    if (::localtime_r(&instant, &date) == nullptr)
        return utc_day_of(unix_seconds);
    const auto start = local_midnight(date, 0);
    const auto end = local_midnight(date, 1);
    // A zone whose rules mktime resolves oddly (an hour skipped at midnight and placed before
    // it) must still give a span that holds the instant.
    if (!start || !end || *start > unix_seconds || *end <= unix_seconds)
        return utc_day_of(unix_seconds);
    return LocalDay{*start, *end};
}

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace dovrel::engine
