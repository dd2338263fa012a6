// What the start's look at an existing database costs on a large one.
//
// A database made by init_database in a scratch folder gets N activity-log rows (1,000,000 by
// default) of the size the engine writes. The bench then times, R times each:
//   - check_database_file: quick_check over every page and the schema of the migrations;
//   - init_database on the same file after an unclean end (no mark of a clean end, as a kill
//     leaves it), the whole of the start's database step with that look;
// and prints the median and the slowest against the floor measured in the same run on the
// same file: reading every byte of it once, which is the least a check of every page does.
// The file is in the system's cache by then (the fill has just written it), as it is at a
// start soon after the last.
//
// A start after a clean end reads no page beyond the header and the schema, so its floors are
// a bare open: in process, a connection opened on the file and its schema read once; and as a
// process, the standard sqlite3 tool opening the file and printing its schema ("sqlite3 FILE
// .schema", its output thrown away). The bench prints open_database after a clean end (the
// mark left by the pool closed before; a start that did not trust it is named) and the
// header-and-schema look alone, on a connection of its own, against both. These four are
// timed in turn, 20 R rounds of each in shuffled order, so that each sees the machine as
// loaded as the others.
//
//   bench_database_check [--rows N] [--rounds R] [--dir FOLDER]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "scratch_folder.hpp"
#include "storage/clean_end.hpp"
#include "storage/database.hpp"
#include "storage/database_check.hpp"
#include "storage/sqlite.hpp"
#include "timing.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace dovrel;
using bench::median;
using bench::timed;

struct Options {
    std::int64_t rows = 1'000'000;
    std::size_t rounds = 5;
    std::optional<fs::path> dir;
};

// Rows numbered 1..count in one statement and one transaction, a second apart, moves from a
// download folder into an archive. Binds: count.
constexpr std::string_view kFill =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
    "INSERT INTO activity_log (rule_id, file_path, action_type, result, details, timestamp) "
    "SELECT NULL, '/home/me/Downloads/report-' || i || '.pdf', 'move', 'success', "
    "'{\"from\":\"/home/me/Downloads/report-' || i || '.pdf\",\"to\":\"/home/me/Archive/report-' "
    "|| i || '.pdf\"}', strftime('%Y-%m-%dT%H:%M:%f+00:00', 1700000000 + i, 'unixepoch') FROM n";

bool read_every_byte(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<char> buffer(1 << 20);
    ssize_t got = 0;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
    }
    ::close(fd);
    return got == 0;
}

// The standard sqlite3 tool printing the schema of `file` into /dev/null, as a process of its
// own; false when it cannot be run or fails.
bool sqlite3_tool_schema(const fs::path& file) {
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string tool = "sqlite3";
    std::string path = file.native();
    std::string command = ".schema";
    char* argv[] = {tool.data(), path.data(), command.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void print(const char* what, const std::vector<double>& ms, double floor) {
    std::printf("  %-36s median %9.1f ms  slowest %9.1f ms  %6.1fx the floor\n", what, median(ms),
                *std::max_element(ms.begin(), ms.end()), median(ms) / floor);
}

bool run_in(const fs::path& under, const Options& options) {
    bench::Scratch scratch(under);
    if (!scratch.ok()) {
        std::fprintf(stderr, "cannot make a scratch folder under %s\n", under.c_str());
        return false;
    }
    const fs::path data = scratch.path() / "data";
    const fs::path file = data / storage::kDatabaseFileName;
    {
        auto pool = storage::init_database(data);
        if (!pool) {
            std::fprintf(stderr, "init_database: %s\n", pool.error().message.c_str());
            return false;
        }
        if (auto filled = pool->execute(kFill, options.rows); !filled) {
            std::fprintf(stderr, "fill: %s\n", filled.error().message.c_str());
            return false;
        }
    }
    std::printf("%s: %lld rows, %.1f MB\n", under.c_str(), static_cast<long long>(options.rows),
                static_cast<double>(fs::file_size(file)) / 1e6);

    const auto floor = timed(options.rounds, [&] { return read_every_byte(file); });
    const auto check = timed(options.rounds, [&] {
        auto sound = storage::check_database_file(file);
        if (!sound)
            std::fprintf(stderr, "check: %s\n", sound.error().message.c_str());
        return sound.has_value();
    });
    const auto start = timed(options.rounds, [&] {
        // As a kill leaves it: no mark of a clean end.
        std::error_code ignored;
        fs::remove(data / storage::kCleanEndFileName, ignored);
        auto pool = storage::init_database(data);
        if (!pool)
            std::fprintf(stderr, "init_database: %s\n", pool.error().message.c_str());
        return pool.has_value();
    });
    // The floors and the start after a clean end taken in turn, round by round and each round
    // in an order of its own, so that each sees the machine as loaded as the others and none
    // always comes right after the tool's process.
    const std::size_t quick_rounds = 20 * options.rounds;
    std::vector<double> bare, tool, light_check, clean_start;
    std::size_t untrusted = 0;
    bool failed = false;
    std::optional<storage::OpenedDatabase> kept;  // closed once its start is timed
    const std::function<bool()> measures[] = {
        [&] {
            auto connection = storage::Connection::open(file);
            return connection && connection->fetch_all("SELECT count(*) FROM sqlite_master");
        },
        [&] { return sqlite3_tool_schema(file); },
        [&] {
            auto connection = storage::Connection::open(file);
            return connection && storage::check_header_and_schema(*connection, file);
        },
        // Timed up to the pool in hand; its close, which writes the mark for the next round
        // when the file changed, is the end's and not timed.
        [&] {
            auto opened = storage::open_database(data);
            if (!opened) {
                std::fprintf(stderr, "open_database: %s\n", opened.error().message.c_str());
                failed = true;
                return false;
            }
            untrusted += opened->pages_checked;
            kept = std::move(*opened);
            return true;
        },
    };
    std::vector<double>* times[] = {&bare, &tool, &light_check, &clean_start};
    std::vector<std::size_t> order(std::size(measures));
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::mt19937 shuffled(7);
    for (std::size_t r = 0; r < quick_rounds && !failed; ++r) {
        std::shuffle(order.begin(), order.end(), shuffled);
        for (const std::size_t which : order) {
            const auto began = std::chrono::steady_clock::now();
            const bool done = measures[which]();
            const auto ended = std::chrono::steady_clock::now();
            if (done)
                times[which]->push_back(
                    std::chrono::duration<double, std::milli>(ended - began).count());
            kept.reset();
        }
    }
    if (failed)
        return false;
    if (floor.empty() || check.empty() || start.empty() || bare.empty() || light_check.empty() ||
        clean_start.empty())
        return false;
    const double floor_ms = median(floor);
    std::printf("  %-36s median %9.1f ms\n", "floor: every byte of the file read", floor_ms);
    print("check_database_file", check, floor_ms);
    print("init_database after an unclean end", start, floor_ms);
    const double bare_ms = median(bare);
    std::printf("  %-36s median %9.3f ms\n", "floor: a bare open, schema read", bare_ms);
    if (tool.empty())
        std::printf("  %-36s (the sqlite3 tool cannot be run here)\n",
                    "floor: sqlite3 FILE .schema");
    else
        std::printf("  %-36s median %9.3f ms\n", "floor: sqlite3 FILE .schema", median(tool));
    const auto print_against_floors = [&](const char* what, const std::vector<double>& ms) {
        std::printf("  %-36s median %9.3f ms  slowest %9.3f ms  %6.2fx the bare open", what,
                    median(ms), *std::max_element(ms.begin(), ms.end()), median(ms) / bare_ms);
        if (!tool.empty())
            std::printf("  %6.2fx sqlite3", median(ms) / median(tool));
        std::printf("\n");
    };
    print_against_floors("the header-and-schema look alone", light_check);
    print_against_floors("open_database after a clean end", clean_start);
    if (untrusted != 0)
        std::printf("  (%zu of %zu starts after a clean end did not trust it)\n", untrusted,
                    clean_start.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rows") == 0) {
            options.rows = std::stoll(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            options.rounds = std::max<std::size_t>(1, std::stoul(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--dir") == 0) {
            options.dir = argv[i + 1];
        } else {
            std::fprintf(stderr, "usage: %s [--rows N] [--rounds R] [--dir FOLDER]\n", argv[0]);
            return 2;
        }
    }
    const auto dirs =
        options.dir ? std::vector<fs::path>{*options.dir} : bench::default_bench_dirs();
    for (const auto& dir : dirs) {
        if (!run_in(dir, options))
            return 1;
    }
    return 0;
}
