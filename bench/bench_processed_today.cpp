// How fast a folder's count of today's processed files is answered from a large log.
//
// The activity log of a back end started in a scratch folder is filled with OLD entries
// written before today's local midnight (1,000,000 by default) and TODAY entries written since
// (1,000), of the counted folder and of others, successes and errors, some undone. It then
// times the command count_processed_today, called through the dispatcher as the page calls
// it, R times, and prints the median and the slowest call against the target of 10 ms.
//
// The floor, measured in the same run on the same database, is the least such a count can
// do: one statement that counts today's rows of the folder by a range of the primary key whose
// lower end is already known, so it finds nothing and reads only today's rows. For scale it
// also times the count that reads the whole log (a filter on the timestamp alone), which is
// what a count without the walk from the newest entry would cost.
//
//   bench_processed_today [--old N] [--today M] [--rounds R] [--dir FOLDER]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/setup.hpp"
#include "commands/command_surface.hpp"
#include "engine/local_time.hpp"
#include "model/json_text.hpp"
#include "scratch_folder.hpp"
#include "storage/statements_internal.hpp"  // the query plan of the command's own statement
#include "storage/stored_forms.hpp"
#include "timing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace dovrel;
using bench::median;
using bench::timed;
using Clock = std::chrono::steady_clock;

struct Options {
    std::int64_t old_rows = 1'000'000;
    std::int64_t today_rows = 1'000;
    std::size_t rounds = 50;
    fs::path dir = fs::temp_directory_path();
};

constexpr const char* kFolder = "/home/me/Downloads";

// Rows numbered 1..count written by one statement in one transaction, `seconds_from` + i *
// `step` seconds after the epoch (a fraction of a second where the step has one), the file
// "<folder>/file<i>.pdf" where folder cycles through the counted one, one whose path begins
// with it and another; every seventh an error. Binds: count, seconds_from, step.
constexpr std::string_view kFill =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
    "INSERT INTO activity_log (rule_id, file_path, action_type, result, details, timestamp) "
    "SELECT NULL, "
    "CASE i % 3 WHEN 0 THEN '/home/me/Downloads/' WHEN 1 THEN '/home/me/Downloads2/' "
    "ELSE '/home/me/Desktop/' END || 'file' || i || '.pdf', "
    "'move', CASE WHEN i % 7 = 0 THEN 'error' ELSE 'success' END, "
    "'/home/me/Archive/file' || i || '.pdf', "
    "strftime('%Y-%m-%dT%H:%M:%f+00:00', ? + i * ?, 'unixepoch') FROM n";

// The rows of the fill above that the command counts for kFolder: i % 3 == 0, not an error,
// and not among the `undone` rows (every 11th of today's, marked undone below).
std::int64_t expected_count(std::int64_t today_rows) {
    std::int64_t count = 0;
    for (std::int64_t i = 1; i <= today_rows; ++i)
        if (i % 3 == 0 && i % 7 != 0 && i % 11 != 0)
            ++count;
    return count;
}

bool run(const Options& options) {
    const bench::Scratch scratch(options.dir);
    if (!scratch.ok()) {
        std::fprintf(stderr, "cannot make a folder under %s\n", options.dir.c_str());
        return false;
    }
    auto started = app::start_app(app::AppOptions{.data_dir = scratch.path() / "data", .log = {}});
    if (!started) {
        std::fprintf(stderr, "start_app: %s\n", started.error().message.c_str());
        return false;
    }
    const auto& pool = started->state().db;

    // Old rows end a second before midnight, 30 s apart; today's are spread from midnight to
    // now. Ids grow with time, as the engine writes them.
    const std::int64_t now = engine::unix_now();
    const auto today = engine::local_day_of(now);
    const std::int64_t old_from = today.start - 1 - options.old_rows * 30;
    const double today_step =
        static_cast<double>(now - today.start) / static_cast<double>(options.today_rows + 1);
    {
        auto connection = pool.acquire();
        if (!connection)
            return false;
        const auto fill_start = Clock::now();
        const bool filled =
            (*connection)->execute("BEGIN") &&
            (*connection)->execute(kFill, options.old_rows, old_from, std::int64_t{30}) &&
            (*connection)
                ->execute(kFill, options.today_rows, static_cast<double>(today.start), today_step)
                .has_value() &&
            (*connection)
                ->execute(
                    "UPDATE activity_log SET is_undone = 1 WHERE id > ? AND (id - ?) % 11 = 0",
                    options.old_rows, options.old_rows) &&
            (*connection)->execute("COMMIT");
        if (!filled) {
            std::fprintf(stderr, "filling the log failed\n");
            return false;
        }
        std::printf("filled %lld old and %lld rows of today in %.1f s\n",
                    static_cast<long long>(options.old_rows),
                    static_cast<long long>(options.today_rows),
                    std::chrono::duration<double>(Clock::now() - fill_start).count());
        auto plan = (*connection)
                        ->fetch_all(std::string("EXPLAIN QUERY PLAN ") +
                                        std::string(storage::kCountProcessedSince),
                                    "", "", std::int64_t{0}, "");
        if (plan)
            for (const auto& row : *plan) {
                std::string detail;
                std::optional<storage::DbError> failure;
                storage::read_column_at(row, 3, detail, failure);
                std::printf("  plan: %s\n", detail.c_str());
            }
    }

    commands::CommandSurface surface(started->state());
    std::string args = "{\"folderPath\":";
    model::write_json_string(kFolder, args);
    args += "}";
    const std::string expected = std::to_string(expected_count(options.today_rows));
    const auto command = timed(options.rounds, [&] {
        std::promise<commands::CommandResult> answered;
        auto answer = answered.get_future();
        surface.invoke_dispatch()(
            "count_processed_today", args,
            [&](commands::CommandResult result) { answered.set_value(std::move(result)); });
        const auto result = answer.get();
        if (!result || *result != expected) {
            std::fprintf(stderr, "count_processed_today answered %s, expected %s\n",
                         result ? result->c_str() : result.error().c_str(), expected.c_str());
            return false;
        }
        return true;
    });

    auto connection = pool.acquire();
    if (!connection || command.empty())
        return false;
    const std::string prefix = std::string(kFolder) + "/";
    const std::string from = storage::stored_date_time(model::DateTime{today.start, 0});
    const auto counts = [&](std::string_view sql, auto... args) {
        auto rows = (*connection)->fetch_all(sql, args...);
        std::int64_t count = -1;
        std::optional<storage::DbError> failure;
        if (rows && !rows->empty())
            storage::read_column_at(rows->front(), 0, count, failure);
        return count == std::stoll(expected);
    };
    const auto floor = timed(options.rounds, [&] {
        return counts(
            "SELECT COUNT(*) FROM activity_log WHERE id > ? AND result = 'success' AND "
            "is_undone = 0 AND substr(CAST(file_path AS BLOB), 1, ?) = CAST(? AS BLOB)",
            options.old_rows, static_cast<std::int64_t>(prefix.size()), prefix);
    });
    const auto whole = timed(std::min<std::size_t>(options.rounds, 5), [&] {
        return counts(
            "SELECT COUNT(*) FROM activity_log WHERE timestamp >= ? AND result = 'success' AND "
            "is_undone = 0 AND substr(CAST(file_path AS BLOB), 1, ?) = CAST(? AS BLOB)",
            from, static_cast<std::int64_t>(prefix.size()), prefix);
    });
    if (floor.empty() || whole.empty()) {
        std::fprintf(stderr, "the floor's count differs from the command's\n");
        return false;
    }
    const double command_ms = median(command);
    const double floor_ms = median(floor);
    std::printf(
        "count_processed_today: median %.3f ms, slowest %.3f ms over %zu calls (target 10 ms: "
        "%s)\n"
        "floor (today's rows by id): median %.3f ms  ratio %.2f\n"
        "whole-log count for scale:  median %.3f ms  (%.0f times the command)\n",
        command_ms, *std::max_element(command.begin(), command.end()), command.size(),
        command_ms < 10.0 ? "met" : "MISSED", floor_ms, command_ms / floor_ms, median(whole),
        median(whole) / command_ms);
    surface.shutdown();
    return command_ms < 10.0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--old") == 0)
            options.old_rows = std::max<std::int64_t>(1, std::stoll(argv[i + 1]));
        else if (std::strcmp(argv[i], "--today") == 0)
            options.today_rows = std::max<std::int64_t>(1, std::stoll(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rounds") == 0)
            options.rounds = std::max<std::size_t>(1, std::stoul(argv[i + 1]));
        else if (std::strcmp(argv[i], "--dir") == 0)
            options.dir = argv[i + 1];
    }
    return run(options) ? 0 : 1;
}
