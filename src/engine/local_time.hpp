#pragma once
// Turning an instant into the broken-down time that date patterns are written over.

#include <cstdint>

#include "engine/date_pattern.hpp"

namespace dovrel::engine {

// The wall-clock time `utc_offset_seconds` ahead of UTC at the instant `unix_seconds`, with
// no zone abbreviation; an instant further than 2^43 seconds (about 278,000 years) from the
// epoch is taken as that bound. Pure, any thread; what local_time_at falls back on, and a
// seam for tests, which cannot choose the machine's zone.
BrokenDownTime time_at_offset(std::int64_t unix_seconds, std::int32_t utc_offset_seconds);

// The machine's local time at the instant, with the zone's daylight-saving rules for that
// date (localtime_r: the TZ variable, else the system's zone). When the instant cannot be
// converted, UTC. Any thread (localtime_r is reentrant; it reads the zone set at start-up or
// by tzset, which must not run concurrently with a change of TZ).
BrokenDownTime local_time_at(std::int64_t unix_seconds);

// The local date that holds an instant, as the span of instants it covers: from its first
// second (local midnight, or the first wall-clock time of that date when a change of clocks
// skips midnight) up to the first second of the next date. So a day on which the clocks go
// forward or back is 23 or 25 hours long. `start` <= the instant < `end` always holds; when
// the zone cannot place the instant, the UTC date is taken. Any thread, as local_time_at.
struct LocalDay {
    std::int64_t start = 0;
    std::int64_t end = 0;
};
LocalDay local_day_of(std::int64_t unix_seconds);

// The current time in seconds since the Unix epoch.
std::int64_t unix_now();

}  // namespace dovrel::engine
