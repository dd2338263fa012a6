// How fast a manual run organises a folder, against the floor of the same work.
//
// For N files (mixed names and extensions) in a watched folder and K rules of that folder
// (the matching one last, its action a Move, or with --action copy a Copy, to a folder
// outside the watched folder), it times the command run_rules_on_folder over them, called
// through the dispatcher of a back end started in the scratch folder. The floor, measured in
// the same run on the same disk, is what such a run must do at the least: the same N
// renames (or N plain copies: create, copy the contents, close, nothing flushed) and N
// single-row autocommit inserts into an activity_log of the same schema, with the bare
// SQLite C API. The files come in R rounds, each in a folder of its own, timed for both in
// turn.
//
//   bench_manual_run [--files N] [--rules K[,K...]] [--action move|copy] [--rounds R]
//                    [--repeats M] [--dir FOLDER]...
// Without --dir it runs in the temporary folder's file system and in /dev/shm; without
// --rules with 1, 20 and 200 rules. Every folder and rule count is measured M times (3 by
// default), interleaved: one pass over all of them, then the next, so that a change in the
// machine's load weighs on all alike. Each measurement prints its line; the summary gives,
// for each folder and rule count, the ratios of the repeats, their median and the target
// (1.1 on a disk, 2 on tmpfs). The command runs on a worker thread and the floor on the main
// thread: on a virtual machine whose processors run at uneven speeds, pin the program to one
// (taskset -c 2 ...) for steady figures.

#include <fcntl.h>
#include <linux/magic.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/setup.hpp"
#include "commands/command_surface.hpp"
#include "model/json_text.hpp"
#include "scratch_folder.hpp"
#include "storage/database.hpp"
#include "storage/folders_table.hpp"
#include "storage/migrations.hpp"
#include "storage/rules_table.hpp"
#include "storage/statements_internal.hpp"  // the floor runs the engine's own insert text
#include "storage/stored_forms.hpp"
#include "watcher/file_event.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Seconds of wall time and of the process's processor time (every thread), measured together:
// on a machine shared with other work the processor time moves less than the wall time.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

double process_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class Stopwatch {
  public:
    Stopwatch() : wall_(Clock::now()), cpu_(process_cpu_seconds()) {}
    Timing elapsed() const {
        const std::chrono::duration<double> wall = Clock::now() - wall_;
        return {wall.count(), process_cpu_seconds() - cpu_};
    }

  private:
    Clock::time_point wall_;
    double cpu_;
};
using namespace dovrel;

enum class Kind { Move, Copy };

struct Options {
    std::size_t files = 10'000;
    std::size_t rules = 20;  // of the one measurement at hand
    std::vector<std::size_t> rule_counts;
    Kind kind = Kind::Move;
    std::size_t rounds = 10;
    std::size_t repeats = 3;
    std::vector<fs::path> dirs;
};

// The command's time over the floor's, wall and processor.
struct Ratio {
    double wall = 0;
    double cpu = 0;
};

using bench::Scratch;

// Files number `first` and on, of mixed names and extensions.
std::vector<std::string> make_files(const fs::path& folder, std::size_t first, std::size_t count) {
    static constexpr const char* kExtensions[] = {"pdf", "txt", "jpg", "docx", "tar.gz",
                                                  "",    "PNG", "md",  "csv",  "mp3"};
    static constexpr const char* kStems[] = {"report", "IMG_",      "notes", "Invoice-2024-",
                                             "scan",   "Übersicht", "data",  "draft"};
    fs::create_directories(folder);
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = first; i < first + count; ++i) {
        std::string name = std::string(kStems[i % std::size(kStems)]) + std::to_string(i);
        const char* extension = kExtensions[(i / 3) % std::size(kExtensions)];
        if (*extension != '\0')
            name += std::string(".") + extension;
        std::ofstream(folder / name) << "contents of " << name;
        names.push_back(std::move(name));
    }
    return names;
}

model::ConditionGroup never_matching(std::size_t i) {
    model::ConditionGroup group;
    group.op = model::LogicalOperator::And;
    group.conditions.push_back(
        model::FileExtension{model::StringOperator::Is, "never" + std::to_string(i)});
    group.conditions.push_back(model::FileName{model::StringOperator::Contains, "zzz"});
    return group;
}

bool store_rules(const storage::DbPool& pool, const fs::path& watched, const fs::path& out,
                 const Options& options) {
    const std::size_t count = options.rules;
    for (std::size_t i = 0; i < count; ++i) {
        const bool last = i + 1 == count;
        model::Rule rule;
        rule.id = model::new_uuid_v4();
        rule.folder_id = watched.native();
        rule.name = "Rule " + std::to_string(i);
        if (!last)
            rule.conditions = never_matching(i);  // the last rule's empty And matches all
        if (options.kind == Kind::Move)
            rule.actions.push_back(model::Move{out});
        else
            rule.actions.push_back(model::Copy{out});
        rule.created_at = model::now_utc();
        rule.modified_at = rule.created_at;
        if (!storage::save_rule(pool, rule))
            return false;
    }
    return true;
}

// The command as the page calls it: run_rules_on_folder through the dispatcher, on a back
// end started for real (database, watcher, event loop) in `root`, over folders within the
// watched folder, whose rules move (or copy) every file out of it.
class CommandRig {
  public:
    bool start(const fs::path& root, const Options& options) {
        watched_ = root / "watched";
        out_ = root / "organised";
        fs::create_directories(watched_);
        auto started = app::start_app(app::AppOptions{.data_dir = root / "data", .log = {}});
        if (!started) {
            std::fprintf(stderr, "start_app: %s\n", started.error().message.c_str());
            return false;
        }
        app_.emplace(std::move(*started));
        const auto& pool = app_->state().db;
        if (!storage::insert_folder(pool, model::new_uuid_v4(), watched_.native(),
                                    model::now_utc()) ||
            !store_rules(pool, watched_, out_, options))
            return false;
        surface_.emplace(app_->state());
        return true;
    }

    const fs::path& watched() const { return watched_; }

    std::optional<Timing> run(const fs::path& folder, std::size_t files) {
        std::string args = "{\"folderPath\":";
        model::write_json_string(folder.native(), args);
        args += "}";
        std::promise<commands::CommandResult> answered;
        auto answer = answered.get_future();
        const Stopwatch stopwatch;
        surface_->invoke_dispatch()(
            "run_rules_on_folder", args,
            [&answered](commands::CommandResult result) { answered.set_value(std::move(result)); });
        const auto result = answer.get();
        const auto elapsed = stopwatch.elapsed();

        std::string expected;
        model::write_json_string(
            "Processed " + std::to_string(files) + " files in " + folder.native(), expected);
        if (!result || *result != expected) {
            std::fprintf(stderr, "run_rules_on_folder answered %s\n",
                         result ? result->c_str() : result.error().c_str());
            return std::nullopt;
        }
        put_ += files;
        const auto there =
            static_cast<std::size_t>(std::distance(fs::directory_iterator(out_), {}));
        if (there != put_) {
            std::fprintf(stderr, "the runs put %zu of %zu files\n", there, put_);
            return std::nullopt;
        }
        return elapsed;
    }

  private:
    fs::path watched_;
    fs::path out_;
    std::size_t put_ = 0;  // files the runs have put into out_
    std::optional<app::App> app_;
    std::optional<commands::CommandSurface> surface_;  // after app_: goes first
};

// A plain copy: create the target, copy the contents in the kernel, close.
bool bare_copy(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st {};
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = out >= 0 && ::fstat(in, &st) == 0;
    for (off_t left = st.st_size; ok && left > 0;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, left, 0);
        ok = n > 0;
        left -= n;
    }
    ok = (out < 0 || ::close(out) == 0) && ok;
    ::close(in);
    return ok;
}

// The bare work: one rename (or copy) and one autocommit insert per file, with the bare
// SQLite C API.
class FloorRig {
  public:
    explicit FloorRig(Kind kind) : kind_(kind) {}

    bool start(const fs::path& root) {
        out_ = root / "floor-organised";
        fs::create_directories(out_);
        const auto file = root / "floor.db";
        sqlite3* raw = nullptr;
        const int opened = sqlite3_open_v2(file.c_str(), &raw,
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        db_.reset(raw);
        if (opened != SQLITE_OK)
            return false;
        for (const auto& migration : storage::MIGRATIONS) {
            if (sqlite3_exec(db_.get(), std::string(migration.sql).c_str(), nullptr, nullptr,
                             nullptr) != SQLITE_OK)
                return false;
        }
        sqlite3_stmt* raw_statement = nullptr;
        const std::string insert(storage::kInsertActivity);
        const int prepared =
            sqlite3_prepare_v2(db_.get(), insert.c_str(), -1, &raw_statement, nullptr);
        statement_.reset(raw_statement);
        return prepared == SQLITE_OK;
    }

    std::optional<Timing> run(const fs::path& folder, const std::vector<std::string>& names) {
        const Stopwatch stopwatch;
        for (const auto& name : names) {
            const auto from = folder / name;
            const auto to = out_ / name;
            const bool done = kind_ == Kind::Move ? std::rename(from.c_str(), to.c_str()) == 0
                                                  : bare_copy(from, to);
            if (!done)
                return std::nullopt;
            const std::string timestamp = storage::stored_now();
            sqlite3_stmt* s = statement_.get();
            sqlite3_bind_text(s, 1, rule_id_.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 2, from.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 3, kind_ == Kind::Move ? "move" : "copy", -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 4, "success", -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 5, to.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 6, timestamp.c_str(), -1, SQLITE_STATIC);
            if (sqlite3_step(s) != SQLITE_DONE)
                return std::nullopt;
            sqlite3_reset(s);
        }
        return stopwatch.elapsed();
    }

  private:
    struct CloseDb {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };
    Kind kind_;
    fs::path out_;
    std::unique_ptr<sqlite3, CloseDb> db_;  // declared first: closed last
    std::unique_ptr<sqlite3_stmt, Finalize> statement_;
    std::string rule_id_ = storage::stored_id(model::new_uuid_v4());
};

// The files are handled in rounds, each timed for the floor and for the command in turn
// (the order swapped every round), so that a change in the machine's load during the run
// weighs on both alike.
std::optional<Ratio> run_in(const fs::path& under, const Options& options) {
    const Scratch scratch(under);
    if (!scratch.ok()) {
        std::fprintf(stderr, "cannot make a folder under %s\n", under.c_str());
        return std::nullopt;
    }
    FloorRig floor_rig(options.kind);
    CommandRig command_rig;
    if (!floor_rig.start(scratch.path()) || !command_rig.start(scratch.path(), options)) {
        std::fprintf(stderr, "set-up under %s failed\n", under.c_str());
        return std::nullopt;
    }
    Timing floor;
    Timing command;
    std::size_t done = 0;
    for (std::size_t round = 0; round < options.rounds; ++round) {
        const std::size_t count =
            options.files / options.rounds + (round < options.files % options.rounds ? 1 : 0);
        const auto floor_folder = scratch.path() / "floor-watched" / std::to_string(round);
        const auto floor_names = make_files(floor_folder, done, count);
        const auto command_folder = command_rig.watched() / std::to_string(round);
        make_files(command_folder, done, count);
        // A manual run waits for files changed within the quiet time; these are made to be
        // organised at once, so the run starts once they are quiet.
        std::this_thread::sleep_for(watcher::kQuietTime);
        done += count;
        std::optional<Timing> floor_time;
        std::optional<Timing> command_time;
        if (round % 2 == 0) {
            floor_time = floor_rig.run(floor_folder, floor_names);
            command_time = command_rig.run(command_folder, count);
        } else {
            command_time = command_rig.run(command_folder, count);
            floor_time = floor_rig.run(floor_folder, floor_names);
        }
        if (!floor_time || !command_time) {
            std::fprintf(stderr, "run under %s failed\n", under.c_str());
            return std::nullopt;
        }
        floor.wall += floor_time->wall;
        floor.cpu += floor_time->cpu;
        command.wall += command_time->wall;
        command.cpu += command_time->cpu;
    }
    const double n = static_cast<double>(options.files);
    std::printf(
        "%-24s %s files=%zu rules=%zu  command %7.0f files/s  floor %7.0f files/s  ratio %.2f"
        "  (processor time ratio %.2f)\n",
        under.c_str(), options.kind == Kind::Move ? "move" : "copy", options.files, options.rules,
        n / command.wall, n / floor.wall, command.wall / floor.wall, command.cpu / floor.cpu);
    std::fflush(stdout);
    return Ratio{command.wall / floor.wall, command.cpu / floor.cpu};
}

bool on_tmpfs(const fs::path& folder) {
    struct statfs fs {};
    return ::statfs(folder.c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::vector<std::size_t> parse_counts(const char* text) {
    std::vector<std::size_t> counts;
    std::string rest(text);
    for (std::size_t at = 0; at <= rest.size();) {
        const std::size_t comma = std::min(rest.find(',', at), rest.size());
        if (comma > at)
            counts.push_back(std::max<std::size_t>(1, std::stoul(rest.substr(at, comma - at))));
        at = comma + 1;
    }
    return counts;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--files") == 0)
            options.files = std::stoul(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rules") == 0)
            options.rule_counts = parse_counts(argv[i + 1]);
        else if (std::strcmp(argv[i], "--action") == 0)
            options.kind = std::strcmp(argv[i + 1], "copy") == 0 ? Kind::Copy : Kind::Move;
        else if (std::strcmp(argv[i], "--rounds") == 0)
            options.rounds = std::max<std::size_t>(1, std::stoul(argv[i + 1]));
        else if (std::strcmp(argv[i], "--repeats") == 0)
            options.repeats = std::max<std::size_t>(1, std::stoul(argv[i + 1]));
        else if (std::strcmp(argv[i], "--dir") == 0)
            options.dirs.emplace_back(argv[i + 1]);
    }
    if (options.rule_counts.empty())
        options.rule_counts = {1, 20, 200};
    if (options.dirs.empty())
        options.dirs = bench::default_bench_dirs();
    // ratios[dir][rule count]: one per repeat.
    std::vector<std::vector<std::vector<Ratio>>> ratios(
        options.dirs.size(), std::vector<std::vector<Ratio>>(options.rule_counts.size()));
    bool ok = true;
    for (std::size_t repeat = 0; repeat < options.repeats; ++repeat) {
        for (std::size_t d = 0; d < options.dirs.size(); ++d) {
            for (std::size_t r = 0; r < options.rule_counts.size(); ++r) {
                Options one = options;
                one.rules = options.rule_counts[r];
                if (const auto ratio = run_in(options.dirs[d], one))
                    ratios[d][r].push_back(*ratio);
                else
                    ok = false;
            }
        }
    }
    std::printf(
        "\nsummary: the command's wall time over the floor's (processor time in brackets)\n");
    for (std::size_t d = 0; d < options.dirs.size(); ++d) {
        const bool tmpfs = on_tmpfs(options.dirs[d]);
        const double target = tmpfs ? 2.0 : 1.1;
        for (std::size_t r = 0; r < options.rule_counts.size(); ++r) {
            const auto& runs = ratios[d][r];
            if (runs.empty())
                continue;
            std::string each;
            std::vector<double> walls;
            for (const auto& run : runs) {
                char text[48];
                std::snprintf(text, sizeof text, "%s%.2f (%.2f)", each.empty() ? "" : ", ",
                              run.wall, run.cpu);
                each += text;
                walls.push_back(run.wall);
            }
            const double mid = median(walls);
            std::printf("%-24s %-5s rules=%-4zu ratios %s  median %.2f  target %.1f  %s\n",
                        options.dirs[d].c_str(), tmpfs ? "tmpfs" : "disk", options.rule_counts[r],
                        each.c_str(), mid, target, mid <= target ? "met" : "NOT met");
        }
    }
    return ok ? 0 : 1;
}
