#pragma once
// Which rows of the activity log make up one run, as the Activity Log view groups them: the
// rows of one rule (or of no rule), chained back in time from the run's newest row while
// each lies at most five seconds before the next. A run may thus cover any stretch of time.
// Pure functions, any thread.

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "storage/activity_table.hpp"

namespace dovrel::commands {

// The largest gap between neighbouring rows of one run; a gap of exactly this much stays in.
inline constexpr std::chrono::milliseconds kRunGap{5'000};

// The ids of the rows of `rows` (all of one rule) that belong to the run whose newest row was
// written at `newest` (a date-time text, the run id's timestamp part), highest id first:
// walking the rows newest first from `newest` back, each row joins while it lies at most
// kRunGap before the row after it (the first, before `newest`); the first larger gap ends the
// run. Instants are compared to the millisecond, as the view compares them; rows newer than
// `newest` are not part of it. A `newest` that is no date-time, and rows whose timestamp is
// none, join no run. Rows already undone are chained like the others (the view shows them in
// their run); whether to act on them is the caller's choice.
[[nodiscard]] std::vector<std::int64_t> run_chain(std::span<const storage::EntryTime> rows,
                                                  std::string_view newest);

}  // namespace dovrel::commands
