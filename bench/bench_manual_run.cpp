// How fast a manual run organises a folder, against the floor of the same work.
//
// For N files (mixed names and extensions) in a watched folder and K rules of that folder
// (the matching one last, its action a Move, or with --action copy a Copy, to a folder
// outside the watched folder), it times process_file on every file. The floor, measured in
// the same run on the same disk, is what such a run must do at the least: the same N
// renames (or N plain copies: create, copy the contents, close, nothing flushed) and N
// single-row autocommit inserts into an activity_log of the same schema, with the bare
// SQLite C API.
//
//   bench_manual_run [--files N] [--rules K] [--action move|copy] [--dir FOLDER]...
// Without --dir it runs in the temporary folder's file system and in /dev/shm.

#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/process_file.hpp"
#include "storage/database.hpp"
#include "storage/folders_table.hpp"
#include "storage/migrations.hpp"
#include "storage/rules_table.hpp"
#include "storage/statements_internal.hpp"  // the floor runs the engine's own insert text
#include "storage/stored_forms.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace dovrel;

enum class Kind { Move, Copy };

struct Options {
    std::size_t files = 10'000;
    std::size_t rules = 20;
    Kind kind = Kind::Move;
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

std::optional<double> time_engine(const fs::path& root, const Options& options) {
    const auto watched = root / "watched";
    const auto out = root / "organised";
    const auto names = make_files(watched, options.files);
    auto pool = storage::init_database(root / "data");
    if (!pool) {
        std::fprintf(stderr, "init_database: %s\n", pool.error().message.c_str());
        return std::nullopt;
    }
    if (!storage::insert_folder(*pool, model::new_uuid_v4(), watched.native(), model::now_utc()) ||
        !store_rules(*pool, watched, out, options))
        return std::nullopt;

    const util::Log log;
    const auto start = Clock::now();
    for (const auto& name : names)
        engine::process_file(watched / name, *pool, log);
    const std::chrono::duration<double> elapsed = Clock::now() - start;

    const auto moved = std::distance(fs::directory_iterator(out), fs::directory_iterator());
    if (static_cast<std::size_t>(moved) != names.size()) {
        std::fprintf(stderr, "engine put %td of %zu files\n", moved, names.size());
        return std::nullopt;
    }
    return elapsed.count();
}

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

// The bare work: one rename (or copy) and one autocommit insert per file.
std::optional<double> time_floor(const fs::path& root, const Options& options) {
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

    const auto start = Clock::now();
    for (const auto& name : names) {
        const auto from = watched / name;
        const auto to = out / name;
        const bool done = options.kind == Kind::Move ? std::rename(from.c_str(), to.c_str()) == 0
                                                     : bare_copy(from, to);
        if (!done)
            return std::nullopt;
        const std::string timestamp = storage::stored_now();
        sqlite3_stmt* s = statement.get();
        sqlite3_bind_text(s, 1, rule_id.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 2, from.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 3, options.kind == Kind::Move ? "move" : "copy", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 4, "success", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 5, to.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 6, timestamp.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(s) != SQLITE_DONE)
            return std::nullopt;
        sqlite3_reset(s);
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    return elapsed.count();
}

bool run_in(const fs::path& under, const Options& options) {
    const Scratch scratch(under);
    if (!scratch.ok()) {
        std::fprintf(stderr, "cannot make a folder under %s\n", under.c_str());
        return false;
    }
    const auto floor = time_floor(scratch.path(), options);
    const auto engine = time_engine(scratch.path(), options);
    if (!floor || !engine) {
        std::fprintf(stderr, "run under %s failed\n", under.c_str());
        return false;
    }
    const double n = static_cast<double>(options.files);
    std::printf(
        "%-24s %s files=%zu rules=%zu  engine %9.0f files/s  floor %9.0f files/s  ratio %.2f\n",
        under.c_str(), options.kind == Kind::Move ? "move" : "copy", options.files, options.rules,
        n / *engine, n / *floor, *engine / *floor);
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
        else if (std::strcmp(argv[i], "--action") == 0)
            options.kind = std::strcmp(argv[i + 1], "copy") == 0 ? Kind::Copy : Kind::Move;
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
