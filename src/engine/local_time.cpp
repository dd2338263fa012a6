#include "engine/local_time.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>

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

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace dovrel::engine
