// How soon a file that arrives in a watched folder is handled, against the floor of the same
// work.
//
// The program: the back end started headless on a watched folder whose one rule moves every
// file to a folder outside. One at a time, each waited for until its activity-log row is
// committed (p50, p99, max):
//   - files moved in: written and closed in a folder beside the watched one, then renamed
//     into it (rename to row);
//   - files written in place: written and closed in the watched folder (close to row), which
//     the watcher reports once they have been quiet for the quiet time.
// Then a burst of files is written in place as fast as possible and waited for (files per
// second, from the first write to the last row). The floor, measured in the same run on the
// same disk: the same writes, renames and single-row autocommit inserts done directly with
// the bare SQLite C API; for files written in place the quiet time is part of the floor (a
// file is not whole before it has passed), added to each latency and to the burst's time.
//
// A commit is seen without querying the database (a reader would hold up the writer): the
// database runs with a rollback journal, and a commit ends with the journal's deletion, which
// an inotify watch on the data folder reports.
//
//   bench_event_latency [--files N] [--in-place K] [--burst M] [--dir FOLDER]...
// Without --dir it runs in the temporary folder's file system and in /dev/shm.

#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/setup.hpp"
#include "model/rule_json.hpp"
#include "move_all_rule.hpp"
#include "scratch_folder.hpp"
#include "storage/database.hpp"
#include "storage/folders_table.hpp"
#include "storage/migrations.hpp"
#include "storage/rules_table.hpp"
#include "storage/statements_internal.hpp"  // the floor runs the engine's own insert text
#include "storage/stored_forms.hpp"
#include "util/unique_fd.hpp"
#include "watcher/file_event.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace dovrel;

constexpr auto kTimeout = std::chrono::seconds(120);

struct Options {
    std::size_t files = 1'000;  // moved in, one at a time
    std::size_t in_place = 20;  // written in place, one at a time
    std::size_t burst = 10'000;
    std::vector<fs::path> dirs;
};

struct Figures {
    std::vector<double> moved_in_ms;  // one at a time, rename to committed row
    std::vector<double> in_place_ms;  // one at a time, close to committed row
    double burst_files_per_second = 0;
};

// Files are numbered: first the ones moved in, then those written in place, then the burst.
struct Numbers {
    std::size_t in_place_from, burst_from, end;
};
Numbers numbers(const Options& options) {
    const std::size_t in_place_from = options.files;
    const std::size_t burst_from = in_place_from + options.in_place;
    return {in_place_from, burst_from, burst_from + options.burst};
}

using bench::Scratch;

std::string file_name(std::size_t i) {
    return "file-" + std::to_string(i) + ".txt";
}

bool write_file(const fs::path& path, std::size_t i) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::string contents = "contents of file " + std::to_string(i) + "\n";
    const bool written =
        ::write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
    return ::close(fd) == 0 && written;
}

// Counts the commits of the database in `data_dir` by the deletions of its rollback journal.
class CommitCounter {
  public:
    explicit CommitCounter(const fs::path& data_dir)
        : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        // Creations too, so that the deletions are never adjacent: inotify merges an event
        // into an identical one still unread.
        if (fd_ && ::inotify_add_watch(fd_.get(), data_dir.c_str(), IN_CREATE | IN_DELETE) < 0)
            fd_.reset();
    }
    bool ok() const { return fd_.valid(); }

    // Waits for `count` more commits; the moment the last was seen, or none on time-out.
    std::optional<Clock::time_point> wait(std::size_t count) {
        const auto deadline = Clock::now() + kTimeout;
        alignas(inotify_event) char buffer[4096];
        while (count > 0) {
            pollfd ready{fd_.get(), POLLIN, 0};
            if (Clock::now() > deadline || ::poll(&ready, 1, 1000) < 0)
                return std::nullopt;
            const ssize_t size = ::read(fd_.get(), buffer, sizeof buffer);
            if (size <= 0)
                continue;
            last_ = Clock::now();
            for (ssize_t at = 0; at < size;) {
                inotify_event event;
                std::memcpy(&event, buffer + at, sizeof event);
                const char* name = buffer + at + sizeof event;
                if ((event.mask & IN_DELETE) != 0 && event.len > 0 &&
                    std::strcmp(name, "dovrel.db-journal") == 0 && count > 0)
                    --count;
                at += static_cast<ssize_t>(sizeof event + event.len);
            }
        }
        return last_;
    }

  private:
    util::UniqueFd fd_;
    Clock::time_point last_;
};

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Every file moved once and logged once.
bool check_program(const storage::DbPool& pool, const fs::path& out, std::size_t expected) {
    // A row is committed before its move, so the last move may still be under way when its
    // commit is seen: it is given a moment.
    const auto count = [&] {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(out), fs::directory_iterator()));
    };
    auto moved = count();
    for (const auto until = Clock::now() + std::chrono::seconds(5);
         moved < expected && Clock::now() < until; moved = count())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto rows = pool.fetch_all("SELECT file_path, result FROM activity_log");
    if (!rows)
        return false;
    std::set<std::string> logged;
    for (const auto& row : *rows) {
        const auto path = row.get<std::string>("file_path");
        const auto result = row.get<std::string>("result");
        if (!path || !result || *result != "success")
            return false;
        logged.insert(*path);
    }
    if (moved != expected || rows->size() != expected || logged.size() != expected) {
        std::fprintf(stderr, "moved %zu, rows %zu, distinct files %zu, of %zu\n", moved,
                     rows->size(), logged.size(), expected);
        return false;
    }
    return true;
}

std::optional<Figures> measure_program(const fs::path& root, const Options& options) {
    const auto data = root / "data";
    const auto watched = root / "watched";
    const auto out = root / "organised";
    fs::create_directories(watched);
    if (!bench::seed_move_all(data, watched, out))
        return std::nullopt;
    auto started = app::start_app(app::AppOptions{data, {}});
    if (!started) {
        std::fprintf(stderr, "%s\n", started.error().message.c_str());
        return std::nullopt;
    }
    const auto mode = started->state().db.fetch_all("PRAGMA journal_mode");
    if (!mode || mode->empty() || mode->front().get_at<std::string>(0) != "delete") {
        std::fprintf(stderr, "the database does not run with a rollback journal\n");
        return std::nullopt;
    }
    CommitCounter commits(data);
    if (!commits.ok())
        return std::nullopt;

    const auto staging = root / "staging";  // beside the watched folder, not watched
    fs::create_directories(staging);
    const auto [in_place_from, burst_from, end] = numbers(options);
    Figures figures;
    // Arrives at `moment`; the time until its row is committed.
    const auto handled = [&](std::size_t i, Clock::time_point moment,
                             std::vector<double>& latencies) {
        const auto committed = commits.wait(1);
        if (!committed) {
            std::fprintf(stderr, "file %zu was not handled in time\n", i);
            return false;
        }
        latencies.push_back(ms_between(moment, *committed));
        return true;
    };
    for (std::size_t i = 0; i < in_place_from; ++i) {
        if (!write_file(staging / file_name(i), i))
            return std::nullopt;
        const auto moved = Clock::now();
        if (std::rename((staging / file_name(i)).c_str(), (watched / file_name(i)).c_str()) != 0 ||
            !handled(i, moved, figures.moved_in_ms))
            return std::nullopt;
    }
    for (std::size_t i = in_place_from; i < burst_from; ++i) {
        if (!write_file(watched / file_name(i), i) ||
            !handled(i, Clock::now(), figures.in_place_ms))
            return std::nullopt;
    }

    const auto start = Clock::now();
    for (std::size_t i = burst_from; i < end; ++i) {
        if (!write_file(watched / file_name(i), i))
            return std::nullopt;
    }
    const auto last = commits.wait(options.burst);
    if (!last) {
        std::fprintf(stderr, "the burst was not handled in time\n");
        return std::nullopt;
    }
    figures.burst_files_per_second =
        static_cast<double>(options.burst) / (ms_between(start, *last) / 1000.0);
    if (!check_program(started->state().db, out, end))
        return std::nullopt;
    return figures;
}

// The same writes, renames and inserts, done directly.
std::optional<Figures> measure_floor(const fs::path& root, const Options& options) {
    const auto watched = root / "floor-watched";
    const auto staging = root / "floor-staging";
    const auto out = root / "floor-organised";
    fs::create_directories(watched);
    fs::create_directories(staging);
    fs::create_directories(out);
    const auto file = root / "floor.db";
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(raw);
        return std::nullopt;
    }
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    for (const auto& migration : storage::MIGRATIONS) {
        if (sqlite3_exec(db.get(), std::string(migration.sql).c_str(), nullptr, nullptr, nullptr) !=
            SQLITE_OK)
            return std::nullopt;
    }
    sqlite3_stmt* raw_statement = nullptr;
    const std::string insert(storage::kInsertActivity);
    if (sqlite3_prepare_v2(db.get(), insert.c_str(), -1, &raw_statement, nullptr) != SQLITE_OK)
        return std::nullopt;
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw_statement,
                                                                               &sqlite3_finalize);
    const std::string rule_id = storage::stored_id(model::new_uuid_v4());

    const auto handle = [&](std::size_t i) {
        const auto from = watched / file_name(i);
        const auto to = out / file_name(i);
        if (std::rename(from.c_str(), to.c_str()) != 0)
            return false;
        const std::string timestamp = storage::stored_now();
        sqlite3_stmt* s = statement.get();
        sqlite3_bind_text(s, 1, rule_id.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 2, from.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 3, "move", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 4, "success", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 5, to.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 6, timestamp.c_str(), -1, SQLITE_STATIC);
        const bool done = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
        return done;
    };

    // A file written in place is whole once it has been quiet for the quiet time, which no
    // program can shorten; that wait is counted, not slept.
    const double quiet_ms = std::chrono::duration<double, std::milli>(watcher::kQuietTime).count();
    const auto [in_place_from, burst_from, end] = numbers(options);
    Figures figures;
    for (std::size_t i = 0; i < in_place_from; ++i) {
        if (!write_file(staging / file_name(i), i))
            return std::nullopt;
        const auto moved = Clock::now();
        if (std::rename((staging / file_name(i)).c_str(), (watched / file_name(i)).c_str()) != 0 ||
            !handle(i))
            return std::nullopt;
        figures.moved_in_ms.push_back(ms_between(moved, Clock::now()));
    }
    for (std::size_t i = in_place_from; i < burst_from; ++i) {
        if (!write_file(watched / file_name(i), i))
            return std::nullopt;
        const auto closed = Clock::now();
        if (!handle(i))
            return std::nullopt;
        figures.in_place_ms.push_back(quiet_ms + ms_between(closed, Clock::now()));
    }
    const auto start = Clock::now();
    for (std::size_t i = burst_from; i < end; ++i) {
        if (!write_file(watched / file_name(i), i) || !handle(i))
            return std::nullopt;
    }
    figures.burst_files_per_second = static_cast<double>(options.burst) /
                                     ((quiet_ms + ms_between(start, Clock::now())) / 1000.0);
    return figures;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[at];
}

bool run_in(const fs::path& under, const Options& options) {
    const Scratch scratch(under);
    if (!scratch.ok()) {
        std::fprintf(stderr, "cannot make a folder under %s\n", under.c_str());
        return false;
    }
    const auto floor = measure_floor(scratch.path(), options);
    const auto program = measure_program(scratch.path(), options);
    if (!floor || !program) {
        std::fprintf(stderr, "run under %s failed\n", under.c_str());
        return false;
    }
    const auto line = [](const char* what, const std::vector<double>& latencies) {
        std::printf("  %-8s p50 %9.3f ms  p99 %9.3f ms  max %9.3f ms\n", what,
                    percentile(latencies, 0.50), percentile(latencies, 0.99),
                    percentile(latencies, 1.0));
    };
    const auto against = [](const std::vector<double>& program, const std::vector<double>& floor) {
        std::printf("  program - floor: p50 %+.3f ms  p99 %+.3f ms\n",
                    percentile(program, 0.50) - percentile(floor, 0.50),
                    percentile(program, 0.99) - percentile(floor, 0.99));
    };
    std::printf("%s\n", under.c_str());
    std::printf(" %zu files moved in one at a time (rename to row)\n", options.files);
    line("program", program->moved_in_ms);
    line("floor", floor->moved_in_ms);
    against(program->moved_in_ms, floor->moved_in_ms);
    std::printf(
        " %zu files written in place one at a time (close to row; the floor includes the "
        "quiet time of %lld ms)\n",
        options.in_place, static_cast<long long>(watcher::kQuietTime.count()));
    line("program", program->in_place_ms);
    line("floor", floor->in_place_ms);
    against(program->in_place_ms, floor->in_place_ms);
    std::printf(" a burst of %zu files written in place (the floor includes the quiet time once)\n",
                options.burst);
    std::printf("  program %8.0f files/s  floor %8.0f files/s  ratio %.2f\n",
                program->burst_files_per_second, floor->burst_files_per_second,
                floor->burst_files_per_second / program->burst_files_per_second);
    std::printf(" every file moved and logged once\n");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--files") == 0)
            options.files = std::max<std::size_t>(1, std::stoul(argv[i + 1]));
        else if (std::strcmp(argv[i], "--in-place") == 0)
            options.in_place = std::max<std::size_t>(1, std::stoul(argv[i + 1]));
        else if (std::strcmp(argv[i], "--burst") == 0)
            options.burst = std::max<std::size_t>(1, std::stoul(argv[i + 1]));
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
