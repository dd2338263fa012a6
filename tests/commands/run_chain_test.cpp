/*
 * Table-driven check of run_chain, which picks the activity rows that belong to the run ending at
 * a given newest timestamp. From the newest time it walks back, taking a row while it lies no more
 * than five seconds before the last time taken. Rows after the newest, rows with no readable time
 * and every row when the run id has no time are left out. In every case the expected ids are
 * listed in descending id order, whatever the input order or the rows' times.
 */
#include "commands/run_chain.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dovrel::commands {
namespace {

using storage::EntryTime;

// Also checks that undone rows are chained like any other.
TEST(RunChain, ChainsTheRulesRowsBackFromTheNewestWhileNeighboursLieAtMostFiveSecondsApart) {
    // newest is the run id's timestamp text; ids are the row ids expected back, highest first.
    struct Case {
        const char* name;
        const char* newest;
        std::vector<EntryTime> rows;
        std::vector<std::int64_t> ids;
    };
    // Builds a row that is not undone.
    const auto at = [](std::int64_t id, std::string timestamp) {
        return EntryTime{id, std::move(timestamp), false};
    };
    // Worked case one: 30 to 25 is exactly 5 s and is taken, but 25 to 19.999 is 5.001 s, so the
    // run ends at {3, 2}. In the offsets case, 12:20:30+02:00 is 10:20:30 UTC, and the rows at 28
    // s and 26 s chain in 2 s steps, with id 3 listed before id 1.
    const Case cases[] = {
        {"a gap of exactly five seconds stays in, one more millisecond ends the run",
         "2024-05-06T10:20:30+00:00",
         {at(1, "2024-05-06T10:20:19.999+00:00"), at(2, "2024-05-06T10:20:25+00:00"),
          at(3, "2024-05-06T10:20:30+00:00")},
         {3, 2}},
        {"neighbours four seconds apart make one run of any length",
         "2024-05-06T10:20:42+00:00",
         {at(4, "2024-05-06T10:20:42+00:00"), at(2, "2024-05-06T10:20:34+00:00"),
          at(1, "2024-05-06T10:20:30+00:00"), at(3, "2024-05-06T10:20:38+00:00")},
         {4, 3, 2, 1}},
        {"rows after the newest are another run's",
         "2024-05-06T10:20:30+00:00",
         {at(1, "2024-05-06T10:20:29+00:00"), at(2, "2024-05-06T10:20:31+00:00")},
         {1}},
        {"the first row counts from the run id's time",
         "2024-05-06T10:20:30+00:00",
         {at(1, "2024-05-06T10:20:24.999+00:00"), at(2, "2024-05-06T10:20:20+00:00")},
         {}},
        {"instants are cut to the millisecond, as the view cuts them",
         "2024-05-06T10:20:30.0009+00:00",
         {at(1, "2024-05-06T10:20:25+00:00")},
         {1}},
        {"offsets are read, and a row that is no time joins no run",
         "2024-05-06T12:20:30+02:00",
         {at(1, "2024-05-06T10:20:28Z"), at(2, "yesterday"), at(3, "2024-05-06T10:20:26+00:00")},
         {3, 1}},
        {"undone rows are chained too",
         "2024-05-06T10:20:30+00:00",
         {EntryTime{1, "2024-05-06T10:20:26+00:00", true}, at(2, "2024-05-06T10:20:22+00:00")},
         {2, 1}},
        {"a run id without a time chains nothing", "", {at(1, "2024-05-06T10:20:30+00:00")}, {}},
    };
    // The case name is printed with any mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(run_chain(c.rows, c.newest), c.ids) << c.name;
}

}  // namespace
}  // namespace dovrel::commands
