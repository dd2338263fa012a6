// How fast undo_run puts back a long run, and how fast it reads a short one, over a large log.
//
// The log holds --rows rows (1,000,000 by default), all without a rule, as a manual run's
// are: a long history one row a second, then, a minute later, a run of --files moved files
// (10,000) 1 ms apart, then, a minute after that, a run of 100. The command undo_run is
// called through the dispatcher of a back end started in the scratch folder.
//
// The long run is compared with its floor, measured in the same run on the same disk: the
// same number of bare renames back, with one synced commit of 100 row updates after each
// 100 files (the least an undo must write to keep its marks). The short run is undone twice:
// the second finds nothing left to do, so its time is the read of the run alone, which must
// not grow with the log.
//
//   bench_undo_run [--files N] [--rows N] [--dir FOLDER]...
// Without --dir it runs in the temporary folder's file system and in /dev/shm.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/setup.hpp"
#include "commands/command_surface.hpp"
#include "model/json_text.hpp"
#include "scratch_folder.hpp"
#include "storage/stored_forms.hpp"

namespace {

namespace fs = std::filesystem;
using namespace dovrel;
using Clock = std::chrono::steady_clock;
using bench::Scratch;

// The targets: the long run at most this many times its floor, the short run's read at most
// this long.
constexpr double kMaxRatio = 3.0;
constexpr double kMaxShortReadSeconds = 0.010;
constexpr std::size_t kShortRun = 100;
constexpr std::size_t kCommitEvery = 100;

struct Options {
    std::size_t files = 10'000;
    std::size_t rows = 1'000'000;
    std::vector<fs::path> dirs;
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string name_of(std::size_t i) {
    return "file-" + std::to_string(i) + ".txt";
}

bool make_files(const fs::path& folder, std::size_t count) {
    fs::create_directories(folder);
    for (std::size_t i = 0; i < count; ++i) {
        std::ofstream out(folder / name_of(i));
        out << "contents of " << i;
        if (!out)
            return false;
    }
    return true;
}

model::DateTime plus_millis(model::DateTime at, std::int64_t millis) {
    const std::int64_t total = at.seconds * 1000 + at.nanos / 1'000'000 + millis;
    return {total / 1000, static_cast<std::uint32_t>(total % 1000) * 1'000'000};
}

// The rows of a run of `count` moves from `inbox` to `out`, 1 ms apart from `first` on, and
// their files at `out`; gives the run id.
std::optional<std::string> log_run(storage::Connection& db, const fs::path& inbox,
                                   const fs::path& out, std::size_t count, model::DateTime first) {
    if (!make_files(out, count))
        return std::nullopt;
    fs::create_directories(inbox);
    model::DateTime newest = first;
    for (std::size_t i = 0; i < count; ++i) {
        newest = plus_millis(first, static_cast<std::int64_t>(i));
        const auto inserted = db.execute(
            "INSERT INTO activity_log (rule_id, file_path, action_type, result, details, "
            "timestamp) VALUES (NULL, ?, 'move', 'success', ?, ?)",
            (inbox / name_of(i)).native(), (out / name_of(i)).native(),
            storage::stored_date_time(newest));
        if (!inserted)
            return std::nullopt;
    }
    return "manual-" + storage::stored_date_time(newest);
}

// One undo_run through the dispatcher: its time, once it answered `expected`.
std::optional<double> time_undo(commands::CommandSurface& surface, const std::string& run_id,
                                const std::string& expected) {
    std::string args = "{\"runId\":";
    model::write_json_string(run_id, args);
    args += "}";
    std::promise<commands::CommandResult> answered;
    auto answer = answered.get_future();
    const auto start = Clock::now();
    surface.invoke_dispatch()("undo_run", args, [&answered](commands::CommandResult result) {
        answered.set_value(std::move(result));
    });
    const auto result = answer.get();
    const double elapsed = seconds_since(start);
    std::string want;
    model::write_json_string(expected, want);
    if (!result || *result != want) {
        std::fprintf(stderr, "undo_run answered %s\n",
                     result ? result->c_str() : result.error().c_str());
        return std::nullopt;
    }
    return elapsed;
}

struct CommandTimes {
    double long_run = 0;
    double short_run = 0;
    double short_read = 0;
};

std::optional<CommandTimes> time_command(const fs::path& root, const Options& options) {
    auto started = app::start_app(app::AppOptions{.data_dir = root / "data", .log = {}});
    if (!started) {
        std::fprintf(stderr, "start_app: %s\n", started.error().message.c_str());
        return std::nullopt;
    }
    const auto& pool = started->state().db;
    const std::size_t history =
        options.rows > options.files + kShortRun ? options.rows - options.files - kShortRun : 0;
    const model::DateTime now = model::now_utc();
    const model::DateTime long_first = plus_millis(now, -2 * 60'000 - 20'000);
    const model::DateTime short_first = plus_millis(now, -60'000);
    std::optional<std::string> long_id;
    std::optional<std::string> short_id;
    {
        auto connection = pool.acquire();
        if (!connection || !(*connection)->execute_script("BEGIN"))
            return std::nullopt;
        // The history: one row a second up to a minute before the long run.
        const auto inserted = (*connection)
                                  ->execute(
                                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                      "FROM n WHERE i < ?) "
                                      "INSERT INTO activity_log (rule_id, file_path, action_type, "
                                      "result, details, timestamp) "
                                      "SELECT NULL, '/history/' || i, 'move', 'success', "
                                      "'/history-out/' || i, "
                                      "strftime('%Y-%m-%dT%H:%M:%S+00:00', ? - i, 'unixepoch') "
                                      "FROM n",
                                      static_cast<std::int64_t>(history), long_first.seconds - 60);
        if (!inserted) {
            std::fprintf(stderr, "history: %s\n", inserted.error().message.c_str());
            return std::nullopt;
        }
        long_id = log_run(**connection, root / "inbox", root / "out", options.files, long_first);
        short_id =
            log_run(**connection, root / "short-inbox", root / "short-out", kShortRun, short_first);
        if (!long_id || !short_id || !(*connection)->execute_script("COMMIT"))
            return std::nullopt;
    }
    commands::CommandSurface surface(started->state());
    CommandTimes times;
    const auto done = [](std::size_t n) {
        return "Successfully undid " + std::to_string(n) + " operations";
    };
    const auto long_run = time_undo(surface, *long_id, done(options.files));
    const auto short_run = time_undo(surface, *short_id, done(kShortRun));
    const auto short_read = time_undo(surface, *short_id, done(0));
    surface.shutdown();
    if (!long_run || !short_run || !short_read)
        return std::nullopt;
    return CommandTimes{*long_run, *short_run, *short_read};
}

// The floor: the same renames back, with one synced commit of 100 row updates per 100 files.
std::optional<double> time_floor(const fs::path& root, std::size_t count) {
    const auto inbox = root / "floor-inbox";
    const auto out = root / "floor-out";
    fs::create_directories(inbox);
    if (!make_files(out, count))
        return std::nullopt;
    struct CloseDb {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };
    std::unique_ptr<sqlite3, CloseDb> db;
    {
        sqlite3* raw = nullptr;
        const auto file = root / "floor.db";
        if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            return std::nullopt;
        db.reset(raw);
    }
    const std::string fill =
        "CREATE TABLE t (id INTEGER PRIMARY KEY, is_undone INTEGER DEFAULT 0);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(count) + ") INSERT INTO t (id) SELECT i FROM n;";
    if (sqlite3_exec(db.get(), fill.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::nullopt;
    std::unique_ptr<sqlite3_stmt, Finalize> update;
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db.get(), "UPDATE t SET is_undone = 1 WHERE id = ?", -1, &statement,
                               nullptr) != SQLITE_OK)
            return std::nullopt;
        update.reset(statement);
    }
    const auto commit = [&](std::size_t from, std::size_t to) {
        if (sqlite3_exec(db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        for (std::size_t id = from; id < to; ++id) {
            sqlite3_bind_int64(update.get(), 1, static_cast<sqlite3_int64>(id + 1));
            if (sqlite3_step(update.get()) != SQLITE_DONE)
                return false;
            sqlite3_reset(update.get());
        }
        return sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    const auto start = Clock::now();
    std::size_t committed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (std::rename((out / name_of(i)).c_str(), (inbox / name_of(i)).c_str()) != 0)
            return std::nullopt;
        if (i + 1 - committed == kCommitEvery || i + 1 == count) {
            if (!commit(committed, i + 1))
                return std::nullopt;
            committed = i + 1;
        }
    }
    return seconds_since(start);
}

bool run_in(const fs::path& under, const Options& options) {
    const Scratch scratch(under);
    if (!scratch.ok()) {
        std::fprintf(stderr, "cannot make a folder under %s\n", under.c_str());
        return false;
    }
    const auto floor = time_floor(scratch.path(), options.files);
    const auto command = time_command(scratch.path(), options);
    if (!floor || !command) {
        std::fprintf(stderr, "run under %s failed\n", under.c_str());
        return false;
    }
    const double n = static_cast<double>(options.files);
    const double ratio = command->long_run / *floor;
    std::printf(
        "%-24s log=%zu rows  run of %zu: undo_run %.3f s (%.0f files/s), floor %.3f s "
        "(%.0f files/s: renames, a synced commit per %zu), ratio %.2f (target <= %.1f%s)\n",
        under.c_str(), options.rows, options.files, command->long_run, n / command->long_run,
        *floor, n / *floor, kCommitEvery, ratio, kMaxRatio, ratio <= kMaxRatio ? "" : ", OVER");
    std::printf(
        "%-24s run of %zu: undo_run %.2f ms; its read alone (undone again, nothing left) "
        "%.2f ms (target <= %.0f ms%s)\n",
        "", kShortRun, command->short_run * 1e3, command->short_read * 1e3,
        kMaxShortReadSeconds * 1e3, command->short_read <= kMaxShortReadSeconds ? "" : ", OVER");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--files") == 0)
            options.files = std::stoul(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rows") == 0)
            options.rows = std::stoul(argv[i + 1]);
        else if (std::strcmp(argv[i], "--dir") == 0)
            options.dirs.emplace_back(argv[i + 1]);
    }
    if (options.dirs.empty())
        options.dirs = bench::default_bench_dirs();
    bool ok = true;
    for (const auto& dir : options.dirs)
        ok = run_in(dir, options) && ok;
    return ok ? 0 : 1;
}
