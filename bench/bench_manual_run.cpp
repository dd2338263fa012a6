// How fast a manual run organises a folder, against the floor of the same work.
//
// For N files (mixed names and extensions) in a watched folder and K rules of that folder
// (the matching one last, its action a Move to a folder outside the watched folder), it
// times the command run_rules_on_folder over that folder, called through the dispatcher
// of a back end started in the scratch folder. The floor, measured in the same run on the same
// disk, is what such a run must do at the least: the same N renames and N single-row autocommit
// inserts into an activity_log of the same schema, with the bare SQLite C API.
//
//   bench_manual_run [--files N] [--rules K] [--dir FOLDER]...
// Without --dir it runs in the temporary folder's file system and in /dev/shm.

#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/setup.hpp"
#include "commands/command_surface.hpp"
#include "model/json_text.hpp"
#include "storage/database.hpp"
#include "storage/folders_table.hpp"
#include "storage/migrations.hpp"
#include "storage/rules_table.hpp"
#include "storage/statements_internal.hpp"  // the floor runs the engine's own insert text
#include "storage/stored_forms.hpp"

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

struct Options {
    std::size_t files = 10'000;
    std::size_t rules = 20;
    std::vector<fs::path> dirs;
};

// A folder that is removed with its contents at the end.
class Scratch {
  public:
    explicit Scratch(const fs::path& under) {
        std::string pattern = (under / "dovrel-bench-XXXXXX").native();
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    bool ok() const { return !path_.empty(); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

std::vector<std::string> make_files(const fs::path& folder, std::size_t count) {
    static constexpr const char* kExtensions[] = {"pdf", "txt", "jpg", "docx", "tar.gz",
                                                  "",    "PNG", "md",  "csv",  "mp3"};
    static constexpr const char* kStems[] = {"report", "IMG_",      "notes", "Invoice-2024-",
                                             "scan",   "Übersicht", "data",  "draft"};
    fs::create_directories(folder);
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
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
                 std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const bool last = i + 1 == count;
        model::Rule rule;
        rule.id = model::new_uuid_v4();
        rule.folder_id = watched.native();
        rule.name = "Rule " + std::to_string(i);
        if (!last)
            rule.conditions = never_matching(i);  // the last rule's empty And matches all
        rule.actions.push_back(model::Move{out});
        rule.created_at = model::now_utc();
        rule.modified_at = rule.created_at;
        if (!storage::save_rule(pool, rule))
            return false;
    }
    return true;
}

// The command as the page calls it: run_rules_on_folder through the dispatcher, on a back
// end started for real (database, watcher, event loop) in `root`.
std::optional<Timing> time_command(const fs::path& root, const Options& options) {
    const auto watched = root / "watched";
    const auto out = root / "organised";
    const auto names = make_files(watched, options.files);
    auto app = app::start_app(app::AppOptions{.data_dir = root / "data", .log = {}});
    if (!app) {
        std::fprintf(stderr, "start_app: %s\n", app.error().message.c_str());
        return std::nullopt;
    }
    const auto& pool = app->state().db;
    if (!storage::insert_folder(pool, model::new_uuid_v4(), watched.native(), model::now_utc()) ||
        !store_rules(pool, watched, out, options.rules))
        return std::nullopt;
    commands::CommandSurface surface(app->state());
    const auto dispatch = surface.dispatch();

    std::string args = "{\"folderPath\":";
    model::write_json_string(watched.native(), args);
    args += "}";
    std::promise<commands::CommandResult> answered;
    auto answer = answered.get_future();
    const Stopwatch stopwatch;
    dispatch("run_rules_on_folder", args, [&answered](commands::CommandResult result) {
        answered.set_value(std::move(result));
    });
    const auto result = answer.get();
    const auto elapsed = stopwatch.elapsed();

    std::string expected;
    model::write_json_string(
        "Processed " + std::to_string(names.size()) + " files in " + watched.native(), expected);
    if (!result || *result != expected) {
        std::fprintf(stderr, "run_rules_on_folder answered %s\n",
                     result ? result->c_str() : result.error().c_str());
        return std::nullopt;
    }
    const auto moved = std::distance(fs::directory_iterator(out), fs::directory_iterator());
    if (static_cast<std::size_t>(moved) != names.size()) {
        std::fprintf(stderr, "the run moved %td of %zu files\n", moved, names.size());
        return std::nullopt;
    }
    return elapsed;
}

// The bare work: one rename and one autocommit insert per file.
std::optional<Timing> time_floor(const fs::path& root, const Options& options) {
    const auto watched = root / "floor-watched";
    const auto out = root / "floor-organised";
    const auto names = make_files(watched, options.files);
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

    const Stopwatch stopwatch;
    for (const auto& name : names) {
        const auto from = watched / name;
        const auto to = out / name;
        if (std::rename(from.c_str(), to.c_str()) != 0)
            return std::nullopt;
        const std::string timestamp = storage::stored_now();
        sqlite3_stmt* s = statement.get();
        sqlite3_bind_text(s, 1, rule_id.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 2, from.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 3, "move", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 4, "success", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 5, to.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 6, timestamp.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(s) != SQLITE_DONE)
            return std::nullopt;
        sqlite3_reset(s);
    }
    return stopwatch.elapsed();
}

bool run_in(const fs::path& under, const Options& options) {
    const Scratch scratch(under);
    if (!scratch.ok()) {
        std::fprintf(stderr, "cannot make a folder under %s\n", under.c_str());
        return false;
    }
    const auto floor = time_floor(scratch.path(), options);
    const auto command = time_command(scratch.path(), options);
    if (!floor || !command) {
        std::fprintf(stderr, "run under %s failed\n", under.c_str());
        return false;
    }
    const double n = static_cast<double>(options.files);
    std::printf(
        "%-24s files=%zu rules=%zu  command %7.0f files/s  floor %7.0f files/s  ratio %.2f"
        "  (processor time ratio %.2f)\n",
        under.c_str(), options.files, options.rules, n / command->wall, n / floor->wall,
        command->wall / floor->wall, command->cpu / floor->cpu);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--files") == 0)
            options.files = std::stoul(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rules") == 0)
            options.rules = std::max<std::size_t>(1, std::stoul(argv[i + 1]));
        else if (std::strcmp(argv[i], "--dir") == 0)
            options.dirs.emplace_back(argv[i + 1]);
    }
    if (options.dirs.empty()) {
        options.dirs.push_back(fs::temp_directory_path());
        if (fs::is_directory("/dev/shm"))
            options.dirs.emplace_back("/dev/shm");
    }
    bool ok = true;
    for (const auto& dir : options.dirs)
        ok = run_in(dir, options) && ok;
    return ok ? 0 : 1;
}
