// How much memory a burst of files costs the back end while they wait, and how much of it the
// back end gives back once the burst is done.
//
// The program: the back end started headless on one watched folder whose one rule moves every
// file to a folder outside. Each burst renames N files, made beforehand in a folder beside it,
// into the watched folder as fast as it can, so that most of them wait for the event loop.
// Printed for each burst: the resident size before it, its peak while the files wait (sampled
// every 5 ms, and the kernel's high-water mark), the cost per file of the peak over the size
// before, and the resident size once every file is out and the event loop has had nothing to
// do for a moment (it gives freed memory back then) and for its quiet period. The floor is the
// resident size of the started back end before the first burst: what stays after a burst should
// come back to it. Each burst also says how often the system's queue of changes overflowed
// during it: the watcher then lists the watched folder again, which shows in the peak.
//
//   bench_burst_memory [--files N] [--bursts B] [--dir FOLDER]
// Defaults: 200,000 files, 2 bursts, in /dev/shm where there is one (the files' folder only
// changes how long the moves take, not what waits in memory), else the temporary folder.

#include <fcntl.h>
#include <malloc.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "app/setup.hpp"
#include "move_all_rule.hpp"
#include "scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace dovrel;

// A little over the second the event loop waits after its queue empties before it gives
// freed memory back, and then a little over its quiet period past the window in which an event
// is matched with the program's own results (30 s and 5 s after the last file moved): by then
// it has forgotten what it produced and given back what that freed.
constexpr auto kSettleEmpty = std::chrono::seconds(3);
constexpr auto kSettleQuiet = std::chrono::seconds(34);
constexpr auto kTimeout = std::chrono::seconds(900);

struct Options {
    std::size_t files = 200'000;
    std::size_t bursts = 2;
    fs::path dir = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
};

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
std::size_t status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.starts_with(key))
            return std::stoul(line.substr(key.size()));
    }
    return 0;
}

// Starts the kernel's high-water mark of the resident size afresh.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// What the program's heap holds in live allocations, in KiB (every arena).
std::size_t heap_in_use_kib() {
    const struct mallinfo2 info = ::mallinfo2();
    return (info.uordblks + info.hblkhd) / 1024;
}

double mib(std::size_t kib) {
    return static_cast<double>(kib) / 1024.0;
}

std::size_t count_in(const fs::path& folder) {
    std::error_code missing;
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder, missing), fs::directory_iterator()));
}

bool make_files(const fs::path& folder, std::size_t burst, std::size_t files) {
    fs::create_directories(folder);
    for (std::size_t i = 0; i < files; ++i) {
        const auto path =
            folder / ("burst" + std::to_string(burst) + "-file-" + std::to_string(i) + ".txt");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::close(fd) != 0)
            return false;
    }
    return true;
}

bool run(const Options& options) {
    const bench::Scratch scratch(options.dir);
    if (!scratch.ok()) {
        std::fprintf(stderr, "cannot make a folder under %s\n", options.dir.c_str());
        return false;
    }
    const auto data = scratch.path() / "data";
    const auto watched = scratch.path() / "watched";
    const auto staged = scratch.path() / "staged";
    const auto out = scratch.path() / "organised";
    fs::create_directories(watched);
    fs::create_directories(out);
    if (!bench::seed_move_all(data, watched, out))
        return false;
    // The watcher says when the system's queue of changes overflowed: its recovery lists the
    // watched folder again, which shows in a burst's figures.
    std::atomic<std::size_t> lost{0};
    const util::Log log(
        [&](const util::LogEvent& event) {
            if (event.message.starts_with("Changes were lost"))
                ++lost;
        },
        util::LogLevel::Warn);
    auto started = app::start_app(app::AppOptions{data, log});
    if (!started) {
        std::fprintf(stderr, "%s\n", started.error().message.c_str());
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::size_t floor = status_kib("VmRSS");
    const std::size_t floor_in_use = heap_in_use_kib();
    std::printf(
        "Resident size of the back end around bursts of %zu files renamed into a watched "
        "folder (rule: move all out), in %s\n",
        options.files, options.dir.c_str());
    std::printf("  started, before any burst (floor): %.1f MiB (heap in use %.1f MiB)\n",
                mib(floor), mib(floor_in_use));

    bool all_out = true;
    for (std::size_t burst = 1; burst <= options.bursts; ++burst) {
        const auto folder = staged / std::to_string(burst);
        if (!make_files(folder, burst, options.files)) {
            std::fprintf(stderr, "cannot make the files under %s\n", folder.c_str());
            return false;
        }
        const std::size_t before = status_kib("VmRSS");
        reset_peak();
        std::atomic<bool> sampling{true};
        std::size_t sampled_peak = before;
        std::jthread sampler([&] {
            while (sampling.load()) {
                sampled_peak = std::max(sampled_peak, status_kib("VmRSS"));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const std::size_t lost_before = lost.load();
        const auto start = Clock::now();
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (::rename(entry.path().c_str(), (watched / entry.path().filename()).c_str()) != 0)
                return false;
        }
        const auto renamed = Clock::now();
        const std::size_t target = burst * options.files;
        const auto deadline = Clock::now() + kTimeout;
        std::size_t done = 0;
        while (Clock::now() < deadline && (done = count_in(out)) < target)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto drained = Clock::now();
        sampling = false;
        sampler.join();
        const std::size_t peak = std::max(sampled_peak, status_kib("VmHWM"));
        std::this_thread::sleep_for(kSettleEmpty);
        const std::size_t emptied = status_kib("VmRSS");
        std::this_thread::sleep_for(kSettleQuiet);
        const std::size_t after = status_kib("VmRSS");
        const std::size_t in_use = heap_in_use_kib();
        all_out = all_out && done >= target;
        std::printf(
            "  burst %zu: renamed in %.2f s, all moved out after %.2f s (%zu / %zu); changes "
            "lost %zu times\n",
            burst, std::chrono::duration<double>(renamed - start).count(),
            std::chrono::duration<double>(drained - start).count(),
            done - (burst - 1) * options.files, options.files, lost.load() - lost_before);
        std::printf(
            "    before %.1f MiB, peak %.1f MiB (%.0f bytes per file); 3 s after the "
            "last move %.1f MiB; after the quiet period %.1f MiB, %.1f MiB above the "
            "floor (heap in use %.1f MiB)\n",
            mib(before), mib(peak),
            1024.0 * static_cast<double>(peak - std::min(peak, before)) / options.files,
            mib(emptied), mib(after), mib(after) - mib(floor), mib(in_use));
    }
    return all_out;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--files") == 0)
            options.files = std::max<std::size_t>(1, std::stoul(argv[i + 1]));
        else if (std::strcmp(argv[i], "--bursts") == 0)
            options.bursts = std::max<std::size_t>(1, std::stoul(argv[i + 1]));
        else if (std::strcmp(argv[i], "--dir") == 0)
            options.dir = argv[i + 1];
    }
    return run(options) ? 0 : 1;
}
