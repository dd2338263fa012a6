// Dovrel against the bare tools that do the same work, side by side in one run.
//
// For N files of 4 to 64 KB (10,000 by default), on a disk folder and on tmpfs, it times:
//   - a manual run (run_rules_on_folder through the dispatcher of a back end started for real)
//     whose rule moves every file out, against `mv -t OUT FILES...`;
//   - a manual run whose rule groups the files by extension, against `mkdir -p` of each
//     extension's folder and `mv -t` of its files;
//   - a manual run whose rule copies every file out, against a bare copy loop that copies each
//     file in the kernel and flushes its data (fsync) before the next, as a copy that must be
//     whole under its name after a power cut has to;
//   - a watched burst: the files renamed into a watched folder whose rule moves them out, from
//     the first rename until every file is out and has its row, against `mv -t` of the same
//     files.
// Each line gives both times and their ratio with its target (3x; 1.5x for the copy on disk).
// The files of each measurement are fresh and made before the clock starts; a manual run's
// files are left to come to rest first, as a run passes over files still being written.
//
//   bench_bare_tools [--files N] [--dir DISK_FOLDER] [--shm TMPFS_FOLDER] [--only WORDS]
// Without --dir it runs under /var/tmp; without --shm under /dev/shm. With --only, just the
// lines whose place and name hold every one of the comma-separated words ("disk,Move", "burst"),
// as when a profiler is to see one of them alone.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/setup.hpp"
#include "commands/command_surface.hpp"
#include "model/json_text.hpp"
#include "scratch_folder.hpp"
#include "storage/folders_table.hpp"
#include "storage/rules_table.hpp"
#include "watcher/file_event.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace dovrel;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Files of 4 to 64 KB, of a few extensions; their paths.
std::vector<fs::path> make_files(const fs::path& folder, std::size_t count) {
    static constexpr const char* kExtensions[] = {"pdf", "txt", "jpg", "docx", "png",
                                                  "md",  "csv", "mp3", "zip",  "odt"};
    fs::create_directories(folder);
    std::vector<fs::path> paths;
    paths.reserve(count);
    std::string contents;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t size = 4096 + (i * 7919) % (60 * 1024);
        contents.assign(size, static_cast<char>('a' + i % 26));
        auto path = folder / ("file-" + std::to_string(i) + "." + kExtensions[i % 10]);
        std::ofstream(path, std::ios::binary)
            .write(contents.data(), static_cast<std::streamsize>(size));
        paths.push_back(std::move(path));
    }
    return paths;
}

// Runs a program with its arguments and waits for it; true when it ended with 0.
bool run_tool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool mv_into(const fs::path& out, const std::vector<fs::path>& files) {
    std::vector<std::string> args{"mv", "-t", out.native(), "--"};
    for (const auto& file : files)
        args.push_back(file.native());
    return run_tool(args);
}

// A copy whose data is on disk before the next begins.
bool synced_copy(const fs::path& from, const fs::path& to) {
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
    ok = ok && ::fsync(out) == 0;
    ok = (out < 0 || ::close(out) == 0) && ok;
    ::close(in);
    return ok;
}

std::size_t count_in(const fs::path& folder) {
    std::error_code missing;
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder, missing), fs::directory_iterator()));
}

enum class Work { Move, Group, Copy };

// A back end started for real in `root`, with one folder and one rule of `work`.
class Backend {
  public:
    bool start(const fs::path& root, Work work, bool watch) {
        watched_ = root / "watched";
        out_ = root / "out";
        fs::create_directories(watched_);
        auto started = app::start_app(app::AppOptions{.data_dir = root / "data", .log = {}});
        if (!started) {
            std::fprintf(stderr, "start_app: %s\n", started.error().message.c_str());
            return false;
        }
        app_.emplace(std::move(*started));
        surface_.emplace(app_->state());
        model::Rule rule;
        rule.id = model::new_uuid_v4();
        rule.folder_id = watched_.native();
        rule.name = "all";
        if (work == Work::Move)
            rule.actions.push_back(model::Move{out_});
        else if (work == Work::Copy)
            rule.actions.push_back(model::Copy{out_});
        else
            rule.actions.push_back(model::GroupBy{model::Extension{}});
        if (!storage::save_rule(app_->state().db, rule))
            return false;
        if (watch) {
            const auto answer = call("add_watched_folder", "path", watched_.native());
            return answer.has_value();
        }
        return storage::insert_folder(app_->state().db, model::new_uuid_v4(), watched_.native(),
                                      model::now_utc())
            .has_value();
    }

    commands::CommandResult call(const std::string& name, const std::string& key,
                                 const std::string& value) {
        std::string args = "{";
        model::write_json_string(key, args);
        args += ":";
        model::write_json_string(value, args);
        args += "}";
        std::promise<commands::CommandResult> answered;
        auto answer = answered.get_future();
        surface_->invoke_dispatch()(name, args, [&answered](commands::CommandResult result) {
            answered.set_value(std::move(result));
        });
        return answer.get();
    }

    std::int64_t rows() {
        const auto counted = app_->state().db.fetch_all("SELECT COUNT(*) FROM activity_log");
        return counted ? counted->at(0).get_at<std::int64_t>(0).value_or(-1) : -1;
    }

    const fs::path& watched() const { return watched_; }
    const fs::path& out() const { return out_; }

  private:
    fs::path watched_;
    fs::path out_;
    std::optional<app::App> app_;
    std::optional<commands::CommandSurface> surface_;  // after app_: goes first
};

struct Line {
    std::string what;
    double dovrel = 0;
    double bare = 0;
    double target = 0;
};

std::optional<double> manual_run(const fs::path& root, Work work, std::size_t files) {
    Backend backend;
    if (!backend.start(root / "dovrel", work, false))
        return std::nullopt;
    make_files(backend.watched(), files);
    std::this_thread::sleep_for(std::chrono::milliseconds(1'200));  // at rest
    const auto start = Clock::now();
    const auto answer =
        backend.call("run_rules_on_folder", "folderPath", backend.watched().native());
    const double took = since(start);
    if (!answer || backend.rows() != static_cast<std::int64_t>(files)) {
        std::fprintf(stderr, "the run answered %s with %lld rows\n",
                     answer ? answer->c_str() : answer.error().c_str(),
                     static_cast<long long>(backend.rows()));
        return std::nullopt;
    }
    return took;
}

std::optional<double> bare_work(const fs::path& root, Work work, std::size_t files) {
    const fs::path in = root / "bare-in";
    const fs::path out = root / "bare-out";
    const auto paths = make_files(in, files);
    fs::create_directories(out);
    const auto start = Clock::now();
    bool ok = true;
    if (work == Work::Move) {
        ok = mv_into(out, paths);
    } else if (work == Work::Copy) {
        for (const auto& path : paths)
            ok = ok && synced_copy(path, out / path.filename());
    } else {
        std::map<std::string, std::vector<fs::path>> by_extension;
        for (const auto& path : paths)
            by_extension[path.extension().native().substr(1)].push_back(path);
        for (const auto& [extension, group] : by_extension) {
            ok = ok && run_tool({"mkdir", "-p", (in / extension).native()});
            ok = ok && mv_into(in / extension, group);
        }
    }
    const double took = since(start);
    if (!ok)
        return std::nullopt;
    return took;
}

std::optional<double> watched_burst(const fs::path& root, std::size_t files) {
    Backend backend;
    if (!backend.start(root / "dovrel", Work::Move, true))
        return std::nullopt;
    const auto paths = make_files(root / "staging", files);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = Clock::now();
    for (const auto& path : paths)
        fs::rename(path, backend.watched() / path.filename());
    const double renamed = since(start);
    const auto deadline = start + std::chrono::seconds(300);
    // The files are handled in the order they came, so the end is watched for by a look at the
    // last one's name, and only then are the files and rows counted: listing the destination
    // every few milliseconds while the files arrive holds its folder's lock against the moves
    // being timed (and reading the log, the database's against their commits), which made the
    // burst up to a third slower than Dovrel alone, and mv -t is timed with no such look.
    const fs::path last = backend.out() / paths.back().filename();
    while (!fs::exists(last) || backend.rows() < static_cast<std::int64_t>(files) ||
           count_in(backend.out()) < files) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "the burst was not done in time\n");
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double took = since(start);
    std::printf(
        "         (the burst's own renames took %.3f s of it; done %.3f s after the last)\n",
        renamed, took - renamed);
    return took;
}

// The comma-separated words of `text`.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        if (comma > at)
            words.push_back(text.substr(at, comma - at));
        at = comma + 1;
    }
    return words;
}

// Whether the line `what` of `place` is one to run.
bool chosen(const std::vector<std::string>& only, const std::string& place,
            const std::string& what) {
    const std::string line = place + " " + what;
    return std::all_of(only.begin(), only.end(), [&](const std::string& word) {
        return line.find(word) != std::string::npos;
    });
}

void print(const std::string& place, const Line& line) {
    const double ratio = line.dovrel / line.bare;
    std::printf("%-8s %-30s Dovrel %8.3f s   bare %8.3f s   %6.2fx  (target %.1fx) %s\n",
                place.c_str(), line.what.c_str(), line.dovrel, line.bare, ratio, line.target,
                ratio <= line.target ? "ok" : "OVER");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t files = 10'000;
    fs::path disk = "/var/tmp";
    fs::path shm = "/dev/shm";
    std::vector<std::string> only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--files")
            files = std::stoul(argv[i + 1]);
        else if (flag == "--dir")
            disk = argv[i + 1];
        else if (flag == "--shm")
            shm = argv[i + 1];
        else if (flag == "--only")
            only = words_of(argv[i + 1]);
    }
    std::printf("%zu files of 4-64 KB\n", files);
    bool all = true;
    for (const auto& [place, under] :
         {std::pair{std::string("disk"), disk}, std::pair{std::string("tmpfs"), shm}}) {
        const bool on_disk = place == "disk";
        const struct {
            const char* what;
            Work work;
            double target;
        } cases[] = {
            {"Move vs mv -t", Work::Move, 3.0},
            {"group vs mkdir -p + mv", Work::Group, 3.0},
            {"Copy vs synced copy loop", Work::Copy, on_disk ? 1.5 : 3.0},
        };
        for (const auto& c : cases) {
            if (!chosen(only, place, c.what))
                continue;
            bench::Scratch scratch(under);
            if (!scratch.ok())
                return 1;
            const auto dovrel = manual_run(scratch.path(), c.work, files);
            const auto bare = bare_work(scratch.path(), c.work, files);
            if (!dovrel || !bare)
                return 1;
            const Line line{c.what, *dovrel, *bare, c.target};
            all = all && line.dovrel / line.bare <= line.target;
            print(place, line);
        }
        if (!chosen(only, place, "watched burst vs mv -t"))
            continue;
        bench::Scratch scratch(under);
        if (!scratch.ok())
            return 1;
        const auto burst = watched_burst(scratch.path(), files);
        const auto bare = bare_work(scratch.path(), Work::Move, files);
        if (!burst || !bare)
            return 1;
        const Line line{"watched burst vs mv -t", *burst, *bare, 3.0};
        all = all && line.dovrel / line.bare <= line.target;
        print(place, line);
    }
    return all ? 0 : 2;
}
