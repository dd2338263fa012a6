#include "engine/local_time.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>

namespace dovrel::engine {
namespace {

// Instants this far from the epoch (about 278,000 years) are taken as this bound, so that
// the arithmetic below cannot overflow; no file carries such a time.
constexpr std::int64_t kInstantBound = std::int64_t{1} << 43;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

BrokenDownTime time_at_offset(std::int64_t unix_seconds, std::int32_t utc_offset_seconds) {
    const std::int64_t local =
        std::clamp(unix_seconds, -kInstantBound, kInstantBound) + utc_offset_seconds;
    const std::int64_t days = floor_div(local, 86400);
    const std::int64_t second_of_day = local - days * 86400;
    // Civil date from a day count (proleptic Gregorian).
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    BrokenDownTime t;
    t.year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    t.month = month;
    t.day = day;
    t.hour = static_cast<unsigned>(second_of_day / 3600);
    t.minute = static_cast<unsigned>(second_of_day % 3600 / 60);
    t.second = static_cast<unsigned>(second_of_day % 60);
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

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace dovrel::engine
