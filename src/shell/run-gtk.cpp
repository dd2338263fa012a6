#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "app/setup.hpp"
#include "commands/command_surface.hpp"
#include "config/app_config.hpp"
#include "shell/app_context.hpp"
#include "shell/autostart_plugin.hpp"
#include "shell/dialog_plugin.hpp"
#include "shell/dialog_seam.hpp"
#include "shell/launch.hpp"
#include "shell/main_window-gtk.hpp"
#include "shell/opener_plugin.hpp"
#include "shell/run.hpp"
#include "shell/stack_thread.hpp"
#include "shell/web_rendering.hpp"
#include "storage/database.hpp"
#include "util/os_error.hpp"

namespace dovrel::shell {

namespace {

#if defined(DOVREL_AUTOMATION)
constexpr bool kAutomationBuild = true;
#else
constexpr bool kAutomationBuild = false;
#endif

void print_line(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// The folder beside the database that keeps the page's website data, in the data folder of
// the application the context names.
std::optional<std::filesystem::path> website_data_folder(const AppContext& context) {
    auto data =
        storage::app_data_dir(storage::process_data_dir_environment(), context.config.identifier);
    if (!data)
        return std::nullopt;
    return *data / "webview";
}

}  // namespace

int run(int argc, char** argv) {
    const LaunchOptions options = read_launch_options(
        std::span<const char* const>(argv, static_cast<std::size_t>(argc)), kAutomationBuild);
    if (auto missing =
            missing_display_message(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"))) {
        print_line(*missing);
        return 1;
    }
    // Before any thread or WebKit object exists: the web process inherits the environment.
    const WebRendering rendering = choose_web_rendering(probe_graphics());
    if (rendering.paint_on_cpu)
        ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
    if (!gtk_init_check(&argc, &argv)) {
        const char* display = std::getenv("DISPLAY");
        print_line("Dovrel could not open the display" +
                   (display ? " \"" + std::string(display) + "\"" : std::string()) +
                   ". Run it under a desktop session or with xvfb-run.");
        return 1;
    }

    Plugins plugins;
    plugins.push_back(opener_plugin());
    plugins.push_back(dialog_plugin(DialogSeam::from_environment(options.automation)));
    plugins.push_back(autostart_plugin(std::vector<std::string>(
        std::begin(config::kLoginArguments), std::end(config::kLoginArguments))));

    std::optional<std::expected<AppContext, std::string>> built;
    auto joined = run_joined_with_stack(kContextStackBytes,
                                        [&built] { built = build_context(built_in_page_files()); });
    if (!joined) {
        if (const auto* start = std::get_if<ThreadNotStarted>(&joined.error())) {
            print_line("unable to create thread with 8MiB stack: " +
                       util::os_error_text(start->error));
        } else {
            print_line("context thread failed: " +
                       std::get<ThreadEndedAbnormally>(joined.error()).what);
            print_line("Dovrel: the generated application context failed during creation");
        }
        return app::kFatalExitCode;
    }
    if (!built || !*built) {
        if (built)
            print_line("context thread failed: " + built->error());
        print_line("Dovrel: the generated application context failed during creation");
        return app::kFatalExitCode;
    }
    const AppContext& context = **built;

    MainWindow window(context, context.config.windows.front(),
                      MainWindowOptions{.automation = options.automation,
                                        .website_data = website_data_folder(context),
                                        .memory = rendering.memory},
                      std::move(plugins), [] { gtk_main_quit(); });
    // The window is open and its page loading; the back end starts before the loop handles
    // the page's first call. A failure here ends the process with its message.
    app::App back_end = app::setup_app();
    commands::CommandSurface surface(back_end.state());
    window.bridge().accept_commands(surface.invoke_dispatch());
    gtk_main();
    // The window is gone and the bridge takes no calls (answers still to come are dropped).
    // The event loop finishes the file in hand and takes no other; commands under way end.
    back_end.stop();
    surface.shutdown();
    return 0;
}

}  // namespace dovrel::shell
