// Whether adding a large folder blinds the watcher to the folders it already watches.
//
// The program: the back end started headless on one watched folder whose one rule moves every
// file to a folder outside. A tree of folders and files is made beforehand; then one thread
// writes files into the watched folder as fast as it can while the tree is added as a second
// watched folder through the add command. Printed: files processed / files written (every one
// moved and logged once is the target, 100%), and how long the add took. The floor, measured
// in the same run on the same tree: a bare walk that puts an inotify watch on every folder of
// the tree, with nothing else going on.
//
//   bench_large_add [--folders N] [--files-per-folder M] [--written K] [--dir FOLDER]
// Defaults: 12,000 folders, 10 files in each, 10,000 files written; in the temporary folder.

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/setup.hpp"
#include "commands/folder_commands.hpp"
#include "model/rule_json.hpp"
#include "move_all_rule.hpp"
#include "scratch_folder.hpp"
#include "storage/database.hpp"
#include "storage/folders_table.hpp"
#include "storage/rules_table.hpp"
#include "util/unique_fd.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace dovrel;

constexpr auto kTimeout = std::chrono::seconds(300);
// Once nothing more has been processed for this long, what is missing is taken as lost.
constexpr auto kQuiet = std::chrono::seconds(10);

struct Options {
    std::size_t folders = 12'000;
    std::size_t files_per_folder = 10;
    std::size_t written = 10'000;
    fs::path dir = fs::temp_directory_path();
};

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

bool write_file(const fs::path& path, const std::string& contents) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written =
        ::write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
    return ::close(fd) == 0 && written;
}

// Folders ten to a level below `top`, `files` files in each.
bool make_tree(const fs::path& top, std::size_t folders, std::size_t files) {
    std::vector<fs::path> made{top};
    fs::create_directories(top);
    for (std::size_t i = 1; i < folders; ++i) {
        const fs::path folder = made[(i - 1) / 10] / ("d" + std::to_string(i));
        if (::mkdir(folder.c_str(), 0755) != 0)
            return false;
        made.push_back(folder);
    }
    for (const auto& folder : made) {
        for (std::size_t f = 0; f < files; ++f) {
            if (!write_file(folder / ("f" + std::to_string(f) + ".dat"), "x"))
                return false;
        }
    }
    return true;
}

// The floor: every folder of the tree watched by a bare inotify instance, nothing else going on.
std::optional<double> bare_walk_seconds(const fs::path& top) {
    const util::UniqueFd inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!inotify)
        return std::nullopt;
    const auto start = Clock::now();
    std::vector<std::string> folders{top.native()};
    while (!folders.empty()) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        if (::inotify_add_watch(inotify.get(), folder.c_str(),
                                IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE |
                                    IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) < 0)
            return std::nullopt;
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr)
            return std::nullopt;
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_type == DT_DIR && std::strcmp(entry->d_name, ".") != 0 &&
                std::strcmp(entry->d_name, "..") != 0)
                folders.push_back(folder + "/" + entry->d_name);
        }
        ::closedir(dir);
    }
    return seconds_between(start, Clock::now());
}

std::size_t count_in(const fs::path& folder) {
    std::error_code missing;
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder, missing), fs::directory_iterator()));
}

bool run(const Options& options) {
    const bench::Scratch scratch(options.dir);
    if (!scratch.ok()) {
        std::fprintf(stderr, "cannot make a folder under %s\n", options.dir.c_str());
        return false;
    }
    const auto data = scratch.path() / "data";
    const auto watched = scratch.path() / "watched";
    const auto out = scratch.path() / "organised";
    const auto tree = scratch.path() / "tree";
    fs::create_directories(watched);
    fs::create_directories(out);
    if (!make_tree(tree, options.folders, options.files_per_folder)) {
        std::fprintf(stderr, "cannot make the tree under %s\n", tree.c_str());
        return false;
    }
    const auto floor = bare_walk_seconds(tree);
    if (!floor) {
        std::fprintf(stderr, "the bare walk of the tree failed\n");
        return false;
    }
    if (!bench::seed_move_all(data, watched, out))
        return false;
    auto started = app::start_app(app::AppOptions{data, {}});
    if (!started) {
        std::fprintf(stderr, "%s\n", started.error().message.c_str());
        return false;
    }
    auto& state = started->state();

    std::size_t written = 0;
    Clock::time_point writer_done;
    std::jthread writer([&] {
        for (; written < options.written; ++written) {
            if (!write_file(watched / ("file-" + std::to_string(written) + ".txt"), "w"))
                break;
        }
        writer_done = Clock::now();
    });
    const auto add_start = Clock::now();
    const auto added = commands::add_watched_folder(state, tree.native());
    const auto add_seconds = seconds_between(add_start, Clock::now());
    writer.join();
    if (!added) {
        std::fprintf(stderr, "adding the tree failed: %s\n", added.error().c_str());
        return false;
    }

    // Wait until every written file is out, or nothing has moved for a while.
    const auto deadline = Clock::now() + kTimeout;
    std::size_t processed = 0;
    auto last_change = Clock::now();
    while (Clock::now() < deadline) {
        const auto now_processed = count_in(out);
        if (now_processed != processed) {
            processed = now_processed;
            last_change = Clock::now();
        }
        if (processed >= written || Clock::now() - last_change > kQuiet)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto rows = state.db.fetch_all("SELECT DISTINCT file_path FROM activity_log");
    const std::size_t logged = rows ? rows->size() : 0;

    std::printf(
        "%zu files written into a watched folder while a tree of %zu folders and %zu files "
        "was added\n",
        written, options.folders, options.folders * options.files_per_folder);
    std::printf(
        "  processed / written: %zu / %zu = %.2f%% (target 100%%); distinct files "
        "logged %zu\n",
        processed, written, 100.0 * static_cast<double>(processed) / written, logged);
    std::printf("  the writer took %.3f s\n", seconds_between(add_start, writer_done));
    std::printf("  add: %.3f s; floor (bare watch of every folder): %.3f s; ratio %.2f\n",
                add_seconds, *floor, add_seconds / *floor);
    return processed == written;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--folders") == 0)
            options.folders = std::max<std::size_t>(1, std::stoul(argv[i + 1]));
        else if (std::strcmp(argv[i], "--files-per-folder") == 0)
            options.files_per_folder = std::stoul(argv[i + 1]);
        else if (std::strcmp(argv[i], "--written") == 0)
            options.written = std::max<std::size_t>(1, std::stoul(argv[i + 1]));
        else if (std::strcmp(argv[i], "--dir") == 0)
            options.dir = argv[i + 1];
    }
    return run(options) ? 0 : 1;
}
