// How long the Activity Log's read takes as the log grows, against the floor of the same work.
//
// For each size N it fills the activity_log of a database that the program opened (rows in
// time order, as the engine writes them) and times the command get_activity_log, called
// through the dispatcher of a back end started on it, the way the page polls it. The floor,
// measured in the same run on the same file, is the least that a read of the newest 100
// entries must do: stepping the 100 rows of highest id with the bare SQLite C API and
// reading every column. For contrast it also times the command once the index on timestamp
// is dropped, which is how the read ran before the program made that index.
//
//   bench_activity_read [--rows N]... [--repeats R] [--dir FOLDER]
// Without --rows it measures 10^4, 10^5 and 10^6 rows, in the temporary folder's file system.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/setup.hpp"
#include "commands/command_surface.hpp"
#include "model/date_time.hpp"
#include "scratch_folder.hpp"
#include "storage/read_indexes.hpp"
#include "storage/statements_internal.hpp"  // the rows go in with the engine's own insert
#include "storage/stored_forms.hpp"
#include "timing.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace dovrel;
using bench::median;

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

Db open_db(const fs::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return Db(db);
}

Stmt prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) !=
        SQLITE_OK)
        return nullptr;
    return Stmt(statement);
}

// Appends `count` rows after the `already` there, one second apart with varying fractions,
// in one transaction.
bool fill(sqlite3* db, std::size_t already, std::size_t count) {
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    const Stmt insert = prepare(db, storage::kInsertActivity);
    if (!insert)
        return false;
    for (std::size_t i = already; i < already + count; ++i) {
        const model::DateTime at{1704067200 + static_cast<std::int64_t>(i),
                                 static_cast<std::uint32_t>((i % 1000) * 1'000'000)};
        const std::string path = "/home/user/Downloads/report-" + std::to_string(i) + ".pdf";
        const std::string details = "/home/user/Documents/PDF/report-" + std::to_string(i) + ".pdf";
        const std::string timestamp = storage::stored_date_time(at);
        sqlite3_reset(insert.get());
        sqlite3_bind_null(insert.get(), 1);
        sqlite3_bind_text(insert.get(), 2, path.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert.get(), 3, "move", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert.get(), 4, "success", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert.get(), 5, details.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert.get(), 6, timestamp.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert.get()) != SQLITE_DONE)
            return false;
    }
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The floor: the newest 100 rows by id, every column read, on a statement compiled once
// (as the pool's statement cache keeps the command's).
std::optional<double> floor_read(sqlite3_stmt* select) {
    const auto start = Clock::now();
    sqlite3_reset(select);
    std::size_t bytes = 0;
    int rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(select); ++c) {
            sqlite3_column_text(select, c);
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(select, c));
        }
        ++rows;
    }
    if (rows != 100 || bytes == 0)
        return std::nullopt;
    return ms_since(start);
}

class CommandRig {
  public:
    bool start(const fs::path& data_dir) {
        auto started = app::start_app(app::AppOptions{.data_dir = data_dir, .log = {}});
        if (!started) {
            std::fprintf(stderr, "start_app: %s\n", started.error().message.c_str());
            return false;
        }
        app_.emplace(std::move(*started));
        surface_.emplace(app_->state());
        return true;
    }

    std::optional<double> read() {
        std::promise<commands::CommandResult> answered;
        auto answer = answered.get_future();
        const auto start = Clock::now();
        surface_->invoke_dispatch()(
            "get_activity_log", "{}",
            [&answered](commands::CommandResult r) { answered.set_value(std::move(r)); });
        const auto result = answer.get();
        const double elapsed = ms_since(start);
        if (!result || result->size() < 2 || result->front() != '[') {
            std::fprintf(stderr, "get_activity_log answered %s\n",
                         result ? result->c_str() : result.error().c_str());
            return std::nullopt;
        }
        return elapsed;
    }

  private:
    std::optional<app::App> app_;
    std::optional<commands::CommandSurface> surface_;  // after app_: goes first
};

struct Options {
    std::vector<std::size_t> sizes;
    std::size_t repeats = 15;
    fs::path dir = fs::temp_directory_path();
};

bool run(const Options& options) {
    const bench::Scratch scratch(options.dir);
    if (!scratch.ok())
        return false;
    const fs::path data_dir = scratch.path() / "data";
    CommandRig rig;
    if (!rig.start(data_dir))
        return false;
    const Db db = open_db(data_dir / "dovrel.db");
    if (!db)
        return false;
    sqlite3_busy_timeout(db.get(), 5000);

    std::printf("%-9s %14s %14s %8s %20s %8s\n", "rows", "command ms", "floor ms", "ratio",
                "without index ms", "ratio");
    std::size_t filled = 0;
    std::vector<std::size_t> sizes = options.sizes;
    std::sort(sizes.begin(), sizes.end());
    for (const std::size_t rows : sizes) {
        if (!fill(db.get(), filled, rows - filled)) {
            std::fprintf(stderr, "filling to %zu rows failed: %s\n", rows,
                         sqlite3_errmsg(db.get()));
            return false;
        }
        filled = rows;
        const Stmt select =
            prepare(db.get(), "SELECT * FROM activity_log ORDER BY id DESC LIMIT 100");
        if (!select)
            return false;
        // Interleaved, so that a change in the machine's load weighs on both alike.
        std::vector<double> command, floor;
        for (std::size_t r = 0; r < options.repeats; ++r) {
            const auto a = rig.read();
            const auto b = floor_read(select.get());
            if (!a || !b)
                return false;
            command.push_back(*a);
            floor.push_back(*b);
        }
        if (sqlite3_exec(db.get(), "DROP INDEX activity_log_by_timestamp", nullptr, nullptr,
                         nullptr) != SQLITE_OK)
            return false;
        std::vector<double> unindexed;
        for (std::size_t r = 0; r < std::min<std::size_t>(options.repeats, 3); ++r) {
            const auto a = rig.read();
            if (!a)
                return false;
            unindexed.push_back(*a);
        }
        const std::string create(storage::kCreateActivityTimestampIndex);
        if (sqlite3_exec(db.get(), create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        const double c = median(command);
        const double f = median(floor);
        const double u = median(unindexed);
        std::printf("%-9zu %14.3f %14.3f %7.2fx %20.3f %7.0fx\n", rows, c, f, c / f, u, u / f);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rows") == 0)
            options.sizes.push_back(std::max<std::size_t>(100, std::stoul(argv[i + 1])));
        else if (std::strcmp(argv[i], "--repeats") == 0)
            options.repeats = std::max<std::size_t>(1, std::stoul(argv[i + 1]));
        else if (std::strcmp(argv[i], "--dir") == 0)
            options.dir = argv[i + 1];
    }
    if (options.sizes.empty())
        options.sizes = {10'000, 100'000, 1'000'000};
    std::printf("get_activity_log through the dispatcher, median of %zu, in %s\n", options.repeats,
                options.dir.c_str());
    return run(options) ? 0 : 1;
}
