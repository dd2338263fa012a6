// A back end in a process of its own, for the tests that kill it with SIGKILL in the middle of
// its work and then look at what it left on disk and in its database.
//
//   dovrel_engine_driver run DATA_DIR FOLDER   a manual run over FOLDER, as the command runs it
//   dovrel_engine_driver watch DATA_DIR        the watcher and the file event loop, until killed
//
// DATA_DIR holds dovrel.db with the folders and rules. Once the back end stands (its folders
// watched), the driver writes "ready" and a line feed to its standard output. A run writes its
// answer on the next line and ends with 0; a back end that cannot start ends with 2, a
// command line it does not know with 64.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "app/setup.hpp"
#include "commands/run_commands.hpp"

namespace {

namespace fs = std::filesystem;
using namespace dovrel;

void say(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

int run(const fs::path& data, const std::string& folder) {
    app::AppOptions options;
    options.data_dir = data;
    auto app = app::start_app(std::move(options));
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().message.c_str());
        return 2;
    }
    say("ready");
    // In batches, as the command does: the rows of a batch committed before its actions.
    const auto answer = commands::run_rules_on_folder_in_batches(
        folder,
        [&](std::span<engine::FileWork> works,
            engine::BatchPace& pace) -> std::expected<void, commands::BatchStop> {
            if (auto done = app::process_batch_guarded(app->state(), works,
                                                       app::BatchSource::ManualRun, &pace);
                !done)
                return std::unexpected(commands::BatchStop{0, done.error().message});
            return {};
        });
    say(answer ? *answer : "error: " + answer.error());
    return 0;
}

[[noreturn]] void watch(const fs::path& data) {
    app::AppOptions options;
    options.data_dir = data;
    auto app = app::start_app(std::move(options));
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().message.c_str());
        std::_Exit(2);
    }
    say("ready");
    for (;;)
        ::pause();  // the event loop works on its own thread until the test kills the process
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "run" && argc == 4)
        return run(argv[2], argv[3]);
    if (mode == "watch" && argc == 3)
        watch(argv[2]);
    std::fprintf(stderr, "usage: %s run DATA_DIR FOLDER | watch DATA_DIR\n", argv[0]);
    return 64;
}
