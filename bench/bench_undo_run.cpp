// How fast undo_run puts back a long run, against the floor of the same work.
//
// A run of N moved files (its rows a few milliseconds apart, so that the run lasts longer than
// any window around its newest row) is undone with the command undo_run, called through the
// dispatcher of a back end started in the scratch folder. The floor, measured in the same run
// on the same disk, is the N bare renames that put the files back. Each row's mark as undone
// is an autocommit update of its own, flushed to disk; a second floor adds N such updates
// with the bare SQLite C API, so that the figures show what the command adds beyond both.
//
//   bench_undo_run [--files N] [--dir FOLDER]...
// Without --dir it runs in the temporary folder's file system and in /dev/shm.

#include <sqlite3.h>
#include <time.h>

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
#include "model/uuid.hpp"
#include "scratch_folder.hpp"
#include "storage/stored_forms.hpp"

namespace {

namespace fs = std::filesystem;
using namespace dovrel;
using Clock = std::chrono::steady_clock;
using bench::Scratch;

struct Options {
    std::size_t files = 10'000;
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

// The command: rows of a run of `count` moves from `inbox` to `out`, 2 ms apart, then
// undo_run over it.
std::optional<double> time_command(const fs::path& root, std::size_t count) {
    const auto inbox = root / "inbox";
    const auto out = root / "out";
    fs::create_directories(inbox);
    if (!make_files(out, count))
        return std::nullopt;
    auto started = app::start_app(app::AppOptions{.data_dir = root / "data", .log = {}});
    if (!started) {
        std::fprintf(stderr, "start_app: %s\n", started.error().message.c_str());
        return std::nullopt;
    }
    const auto& pool = started->state().db;
    const model::DateTime first = model::now_utc();
    model::DateTime newest = first;
    {
        auto connection = pool.acquire();
        if (!connection || !(*connection)->execute_script("BEGIN"))
            return std::nullopt;
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t nanos = static_cast<std::int64_t>(i) * 2'000'000 + first.nanos;
            newest = model::DateTime{first.seconds + nanos / 1'000'000'000,
                                     static_cast<std::uint32_t>(nanos % 1'000'000'000)};
            const auto inserted =
                (*connection)
                    ->execute(
                        "INSERT INTO activity_log (rule_id, file_path, "
                        "action_type, result, details, timestamp) VALUES "
                        "(NULL, ?, 'move', 'success', ?, ?)",
                        (inbox / name_of(i)).native(), (out / name_of(i)).native(),
                        storage::stored_date_time(newest));
            if (!inserted)
                return std::nullopt;
        }
        if (!(*connection)->execute_script("COMMIT"))
            return std::nullopt;
    }
    commands::CommandSurface surface(started->state());
    std::string args = "{\"runId\":";
    model::write_json_string("manual-" + storage::stored_date_time(newest), args);
    args += "}";
    std::promise<commands::CommandResult> answered;
    auto answer = answered.get_future();
    const auto start = Clock::now();
    surface.invoke_dispatch()("undo_run", args, [&answered](commands::CommandResult result) {
        answered.set_value(std::move(result));
    });
    const auto result = answer.get();
    const double elapsed = seconds_since(start);
    surface.shutdown();

    std::string expected;
    model::write_json_string("Successfully undid " + std::to_string(count) + " operations",
                             expected);
    if (!result || *result != expected) {
        std::fprintf(stderr, "undo_run answered %s\n",
                     result ? result->c_str() : result.error().c_str());
        return std::nullopt;
    }
    return elapsed;
}

// The floor: the same renames back, and (with `marks`) one flushed autocommit update each.
std::optional<double> time_floor(const fs::path& root, std::size_t count, bool marks) {
    const auto inbox = root / (marks ? "floor2-inbox" : "floor-inbox");
    const auto out = root / (marks ? "floor2-out" : "floor-out");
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
    std::unique_ptr<sqlite3_stmt, Finalize> update;
    if (marks) {
        sqlite3* raw = nullptr;
        const auto file = root / "floor.db";
        if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            return std::nullopt;
        db.reset(raw);
        if (sqlite3_exec(db.get(),
                         "CREATE TABLE t (id INTEGER PRIMARY KEY, is_undone INTEGER DEFAULT 0);"
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                         "WHERE i < 20000) INSERT INTO t (id) SELECT i FROM n;",
                         nullptr, nullptr, nullptr) != SQLITE_OK)
            return std::nullopt;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db.get(), "UPDATE t SET is_undone = 1 WHERE id = ?", -1, &statement,
                               nullptr) != SQLITE_OK)
            return std::nullopt;
        update.reset(statement);
    }
    const auto start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        if (std::rename((out / name_of(i)).c_str(), (inbox / name_of(i)).c_str()) != 0)
            return std::nullopt;
        if (marks) {
            sqlite3_bind_int64(update.get(), 1, static_cast<sqlite3_int64>(i + 1));
            if (sqlite3_step(update.get()) != SQLITE_DONE)
                return std::nullopt;
            sqlite3_reset(update.get());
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
    const auto floor = time_floor(scratch.path(), options.files, false);
    const auto command = time_command(scratch.path(), options.files);
    const auto floor_marks = time_floor(scratch.path(), options.files, true);
    if (!floor || !command || !floor_marks) {
        std::fprintf(stderr, "run under %s failed\n", under.c_str());
        return false;
    }
    const double n = static_cast<double>(options.files);
    std::printf(
        "%-24s files=%zu  undo_run %8.0f files/s  bare renames %9.0f files/s  ratio %.1f"
        "  (renames + flushed marks %7.0f files/s, ratio %.2f)\n",
        under.c_str(), options.files, n / *command, n / *floor, *command / *floor, n / *floor_marks,
        *command / *floor_marks);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--files") == 0)
            options.files = std::stoul(argv[i + 1]);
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
