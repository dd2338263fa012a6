// What the start's look at an existing database costs on a large one.
//
// A database made by init_database in a scratch folder gets N activity-log rows (1,000,000 by
// default) of the size the engine writes. The bench then times, R times each:
//   - check_database_file: quick_check over every page and the schema of the migrations;
//   - init_database on the same file, the whole of the start's database step with the look;
// and prints the median and the slowest against the floor measured in the same run on the
// same file: reading every byte of it once, which is the least a check of every page does.
// The file is in the system's cache by then (the fill has just written it), as it is at a
// start soon after the last.
//
// A start after a clean end reads no page beyond the header and the schema, so its floor is a
// bare open: a connection opened on the file and its schema read once. The bench prints
// init_database after a clean end (the mark left by the pool closed before) and after an
// unclean one (the mark taken away, as a kill leaves it) against that floor too.
//
//   bench_database_check [--rows N] [--rounds R] [--dir FOLDER]

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scratch_folder.hpp"
#include "storage/clean_end.hpp"
#include "storage/database.hpp"
#include "storage/database_check.hpp"
#include "storage/sqlite.hpp"
#include "timing.hpp"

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

void print(const char* what, const std::vector<double>& ms, double floor) {
    std::printf("  %-34s median %9.1f ms  slowest %9.1f ms  %6.1fx the floor\n", what, median(ms),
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
    const auto bare = timed(options.rounds, [&] {
        auto connection = storage::Connection::open(file);
        return connection && connection->fetch_all("SELECT count(*) FROM sqlite_master");
    });
    const auto light_check = timed(options.rounds, [&] {
        return storage::check_database_file(file, storage::CheckDepth::HeaderAndSchema).has_value();
    });
    // Timed up to the pool in hand; its close, which writes the mark for the next round, is
    // the end's and not timed.
    std::vector<double> clean_start;
    for (std::size_t r = 0; r < options.rounds; ++r) {
        if (!fs::exists(data / storage::kCleanEndFileName))
            std::fprintf(stderr, "no mark of a clean end\n");
        const auto began = std::chrono::steady_clock::now();
        auto pool = storage::init_database(data);
        const auto ended = std::chrono::steady_clock::now();
        if (!pool) {
            std::fprintf(stderr, "init_database: %s\n", pool.error().message.c_str());
            return false;
        }
        clean_start.push_back(std::chrono::duration<double, std::milli>(ended - began).count());
    }
    if (floor.empty() || check.empty() || start.empty() || bare.empty() || light_check.empty() ||
        clean_start.empty())
        return false;
    const double floor_ms = median(floor);
    std::printf("  %-34s median %9.1f ms\n", "floor: every byte of the file read", floor_ms);
    print("check_database_file", check, floor_ms);
    print("init_database after an unclean end", start, floor_ms);
    const double bare_ms = median(bare);
    std::printf("  %-34s median %9.3f ms\n", "floor: a bare open, schema read", bare_ms);
    const auto print_against_bare = [&](const char* what, const std::vector<double>& ms) {
        std::printf("  %-34s median %9.3f ms  slowest %9.3f ms  %6.1fx the bare open\n", what,
                    median(ms), *std::max_element(ms.begin(), ms.end()), median(ms) / bare_ms);
    };
    print_against_bare("the check after a clean end", light_check);
    print_against_bare("init_database after a clean end", clean_start);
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
