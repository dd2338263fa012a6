/*
 * Turns the head and each row's timestamp into milliseconds, walks the rows newest first while
 * each gap stays within kRunGap, and answers the ids joined, highest first.
 */
#include "commands/run_chain.hpp"

#include <algorithm>
#include <functional>
#include <optional>

#include "model/date_time.hpp"

namespace dovrel::commands {
namespace {

// The instant of a date-time text in whole milliseconds since the epoch, cut as the page's
// clock cuts it.
std::optional<std::int64_t> millis_of(std::string_view text) {
    const auto instant = model::parse_date_time_lenient(text);
    if (!instant)
        return std::nullopt;
    // For example, 12 s and 345'678'900 ns give 12345: the rest below a millisecond is dropped,
    // not rounded.
    return instant->seconds * 1000 + static_cast<std::int64_t>(instant->nanos / 1'000'000);
}

struct Timed {
    std::int64_t millis = 0;
    std::int64_t id = 0;
};

}  // namespace

std::vector<std::int64_t> run_chain(std::span<const storage::EntryTime> rows,
                                    std::string_view newest) {
    const auto head = millis_of(newest);
    if (!head)
        return {};
    std::vector<Timed> timed;
    timed.reserve(rows.size());
    for (const auto& row : rows) {
        if (const auto at = millis_of(row.timestamp); at && *at <= *head)
            timed.push_back({*at, row.id});
    }
    std::sort(timed.begin(), timed.end(),
              [](const Timed& a, const Timed& b) { return a.millis > b.millis; });
    std::vector<std::int64_t> ids;
    std::int64_t next = *head;
    for (const auto& row : timed) {
        // With the head at 10000 and rows at 9000, 4000 and -1001, the gaps 1000 and 5000 join,
        // and the gap 5001 ends the run.
        if (next - row.millis > kRunGap.count())
            break;
        ids.push_back(row.id);
        next = row.millis;
    }
    // The walk's order among equal instants is left to an unstable sort, but it does not reach the
    // answer, since the ids are sorted highest first here.
    std::sort(ids.begin(), ids.end(), std::greater<>());
    return ids;
}

}  // namespace dovrel::commands
