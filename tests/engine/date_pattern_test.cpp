#include "engine/date_pattern.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "engine/local_time.hpp"

namespace dovrel::engine {
namespace {

BrokenDownTime at(std::int64_t y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0,
                  unsigned s = 0) {
    BrokenDownTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    return t;
}

std::string written(std::string_view pattern, const BrokenDownTime& t) {
    auto text = format_date_pattern(pattern, t);
    EXPECT_TRUE(text.has_value()) << pattern;
    return text.value_or("<refused>");
}

TEST(DatePattern, ItemsOfTheMonday20May2024) {
    const BrokenDownTime t = at(2024, 5, 20, 14, 5, 9);  // a Monday
    struct Case {
        std::string_view pattern, text;
    };
    const Case cases[] = {
        {"%Y", "2024"},
        {"%Y/%m", "2024/05"},
        {"%Y/%m/%d", "2024/05/20"},
        {"%Y-%m-%d", "2024-05-20"},
        {"%Y/%B", "2024/May"},
        {"%b %h %B", "May May May"},
        {"%A %a", "Monday Mon"},
        {"%y %C", "24 20"},
        {"%H:%M:%S", "14:05:09"},
        {"%I %l %p %P", "02  2 PM pm"},
        {"%k|%e", "14|20"},
        {"%j", "141"},
        {"%u %w", "1 1"},
        {"%U %W %V %G %g", "20 21 21 2024 24"},
        {"%D", "05/20/24"},
        {"%F %T", "2024-05-20 14:05:09"},
        {"%R", "14:05"},
        {"%r", "02:05:09 PM"},
        {"%c", "Mon May 20 14:05:09 2024"},
        {"%x %X", "05/20/24 14:05:09"},
        {"a%nb%tc%%d", "a\nb\tc%d"},
        {"%-d.%-m.%Y %_H %0e", "20.5.2024 14 20"},
        {"%Ey %EY %Od %OH", "24 2024 20 14"},
        {"%-B", "May"},  // a flag changes nothing on a name
        {"caf\xc3\xa9 %Y", "caf\xc3\xa9 2024"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written(c.pattern, t), c.text) << c.pattern;
}

TEST(DatePattern, CalendarEdges) {
    struct Case {
        BrokenDownTime t;
        std::string_view pattern, text;
    };
    const Case cases[] = {
        {at(2024, 1, 5, 0, 7), "%-m/%-d %-H:%M %I%p", "1/5 0:07 12AM"},
        {at(2024, 12, 31), "%j %a", "366 Tue"},
        {at(2023, 1, 1), "%j %a %U %W %V %G", "001 Sun 01 00 52 2022"},
        {at(2021, 1, 3), "%V %G %g", "53 2020 20"},
        {at(2024, 12, 30), "%V %G", "01 2025"},
        {at(2026, 12, 31), "%V %G", "53 2026"},
        {at(999, 3, 1), "%Y %C %y", "0999 09 99"},
        {at(-1, 3, 1), "%Y %y", "-0001 99"},
        {at(12345, 3, 1), "%Y", "12345"},
        {at(2000, 2, 29, 12), "%A %p %I", "Tuesday PM 12"},
        {at(1970, 1, 1), "%s", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written(c.pattern, c.t), c.text) << c.pattern;
    BrokenDownTime zoned = at(2024, 5, 20, 2, 0);
    zoned.utc_offset_seconds = 2 * 3600;
    zoned.zone_abbreviation = "CEST";
    EXPECT_EQ(written("%z %Z %s", zoned), "+0200 CEST 1716163200");
    zoned.utc_offset_seconds = -(9 * 3600 + 30 * 60);
    EXPECT_EQ(written("%z", zoned), "-0930");
}

TEST(DatePattern, RefusesUnknownItemsAndAPercentAtTheEnd) {
    struct Case {
        std::string_view pattern;
        DatePatternError::Kind kind;
        std::size_t position;
        std::string_view item;
    };
    using enum DatePatternError::Kind;
    const Case cases[] = {
        {"%Y-%Q", UnknownItem, 3, "%Q"}, {"%Y%", PercentAtEnd, 2, "%"},
        {"%", PercentAtEnd, 0, "%"},     {"%-", PercentAtEnd, 0, "%-"},
        {"%E", PercentAtEnd, 0, "%E"},   {"%-Q", UnknownItem, 0, "%-Q"},
        {"%Ed", UnknownItem, 0, "%Ed"},  // E only goes with c C x X y Y
        {"%OY", UnknownItem, 0, "%OY"},  {"%\xc3\xa9x", UnknownItem, 0, "%\xc3\xa9"},
        {"%f", UnknownItem, 0, "%f"},    {"a%Y%%b%i", UnknownItem, 6, "%i"},
    };
    for (const auto& c : cases) {
        const auto result = format_date_pattern(c.pattern, at(2024, 5, 20));
        ASSERT_FALSE(result.has_value()) << c.pattern;
        EXPECT_EQ(result.error().kind, c.kind) << c.pattern;
        EXPECT_EQ(result.error().position, c.position) << c.pattern;
        EXPECT_EQ(result.error().item, c.item) << c.pattern;
    }
}

TEST(LocalTime, OffsetDecidesTheDateNearMidnight) {
    // 2023-12-31T23:30:00Z
    constexpr std::int64_t instant = 1704065400;
    EXPECT_EQ(written("%Y/%m", time_at_offset(instant, 0)), "2023/12");
    EXPECT_EQ(written("%Y/%m", time_at_offset(instant, 3600)), "2024/01");
    EXPECT_EQ(written("%F %T %z", time_at_offset(instant, 3600)), "2024-01-01 00:30:00 +0100");
    EXPECT_EQ(written("%F %T", time_at_offset(instant, -23 * 3600)), "2023-12-31 00:30:00");
    EXPECT_EQ(written("%F %T", time_at_offset(-1, 0)), "1969-12-31 23:59:59");
    EXPECT_EQ(written("%F", time_at_offset(951782400, 0)), "2000-02-29");
}

// Sets TZ for one test and puts the old value back.
class ZoneOverride {
  public:
    explicit ZoneOverride(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneOverride() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

  private:
    std::optional<std::string> old_;
};

TEST(LocalTime, UsesTheMachinesZone) {
    constexpr std::int64_t instant = 1704065400;  // 2023-12-31T23:30:00Z
    {
        const ZoneOverride zone("UTC0");
        EXPECT_EQ(written("%Y/%m %z", local_time_at(instant)), "2023/12 +0000");
    }
    {
        // POSIX form: one hour ahead of UTC, no zone files needed.
        const ZoneOverride zone("<+01>-1");
        EXPECT_EQ(written("%Y/%m %H:%M %z %Z", local_time_at(instant)), "2024/01 00:30 +0100 +01");
    }
}

// The span of the local date that holds an instant, in zones given in POSIX form (no zone
// files needed): a plain offset, both changes of clocks, and a change that skips midnight.
TEST(LocalTime, TheLocalDayRunsFromMidnightToMidnight) {
    struct Case {
        const char* zone;
        std::int64_t instant;
        std::int64_t start;
        std::int64_t end;
    };
    const Case cases[] = {
        // 2023-12-31T23:30Z is 00:30 on 2024-01-01 an hour east of UTC.
        {"UTC0", 1704065400, 1703980800, 1704067200},
        {"<+01>-1", 1704065400, 1704063600, 1704150000},
        // Midnight itself begins the day; the second before it ends the one before.
        {"<+01>-1", 1704063600, 1704063600, 1704150000},
        {"<+01>-1", 1704063599, 1703977200, 1704063600},
        // New York on 2024-03-10 (clocks forward at 02:00): 23 hours, from 05:00Z to 04:00Z.
        {"EST5EDT,M3.2.0,M11.1.0", 1710072000, 1710046800, 1710129600},
        // ... and on 2024-11-03 (clocks back at 02:00): 25 hours, from 04:00Z to 05:00Z.
        {"EST5EDT,M3.2.0,M11.1.0", 1730635200, 1730606400, 1730696400},
        // Clocks forward at midnight on 2024-03-31: the day begins at 01:00, which is 03:00Z.
        {"<-03>3<-02>,M3.5.0/0,M10.5.0/0", 1711886400, 1711854000, 1711936800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.instant));
        const ZoneOverride zone(c.zone);
        const auto day = local_day_of(c.instant);
        EXPECT_EQ(day.start, c.start);
        EXPECT_EQ(day.end, c.end);
    }
}

}  // namespace
}  // namespace dovrel::engine
