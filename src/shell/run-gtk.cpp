#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "app/setup.hpp"
#include "commands/command_surface.hpp"
#include "config/app_config.hpp"
#include "shell/app_context.hpp"
#include "shell/autostart_plugin.hpp"
#include "shell/close_signals-gtk.hpp"
#include "shell/dialog_plugin.hpp"
#include "shell/dialog_seam.hpp"
#include "shell/instance_bus-gtk.hpp"
#include "shell/instance_id.hpp"
#include "shell/launch.hpp"
#include "shell/main_window-gtk.hpp"
#include "shell/opener_plugin.hpp"
#include "shell/run.hpp"
#include "shell/stack_thread.hpp"
#include "shell/web_rendering.hpp"
#include "storage/data_folder_lock.hpp"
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

// How long a second start waits for the running program to appear on the session bus: it
// takes its name once its window is up.
constexpr auto kPresentPatience = std::chrono::seconds(3);

// The data folder of the application `identifier`; nullopt when the environment gives
// none (the back end's start then says why).
std::optional<std::filesystem::path> data_folder(std::string_view identifier) {
    auto data = storage::app_data_dir(storage::process_data_dir_environment(), identifier);
    if (!data)
        return std::nullopt;
    return *data;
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
    // One back end per data folder. A start that finds one running there opens no window and
    // needs no toolkit: it asks the running one to show its own, where a session bus lets it,
    // and else says which folder is in use.
    const auto data = data_folder(config::kIdentifier);
    std::optional<storage::DataFolderLock> data_lock;
    if (data) {
        auto lock = storage::lock_data_folder(*data);
        if (lock) {
            data_lock = std::move(*lock);
        } else if (std::holds_alternative<storage::LockHeld>(lock.error())) {
            if (present_running_instance(instance_application_id(config::kIdentifier, *data),
                                         kPresentPatience))
                return 0;
            print_line(app::already_running_message(*data));
            return app::kFatalExitCode;
        }
        // A folder that cannot take the lock file is the back end's start to report.
    }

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

    MainWindow window(
        context, context.config.windows.front(),
        MainWindowOptions{.automation = options.automation,
                          .website_data = data ? std::optional(*data / "webview") : std::nullopt,
                          .memory = rendering.memory,
                          .damage_tracking = rendering.damage_tracking},
        std::move(plugins), [] { gtk_main_quit(); });
    std::optional<InstanceName> instance_name;
    if (data_lock)
        instance_name.emplace(instance_application_id(config::kIdentifier, *data),
                              [&window] { window.present(); });
    // A signal that asks the program to end closes the window, as its close button does.
    const CloseOnSignals close_on_signals([&window] { window.close(); });
    // The window is open and its page loading; the back end starts before the loop handles
    // the page's first call. A failure here ends the process with its message.
    app::App back_end = app::setup_app(
        app::AppOptions{.data_dir = data, .log = {}, .data_lock = std::move(data_lock)});
    commands::CommandSurface surface(back_end.state());
    window.bridge().accept_commands(surface.invoke_dispatch());
    gtk_main();
    // The name on the bus goes before the folder's lock, so the next start there can take both.
    instance_name.reset();
    // The window is gone and the bridge takes no calls (answers still to come are dropped).
    // The event loop finishes the file in hand and takes no other; a manual run stops
    // between two files; other commands under way end.
    back_end.stop();
    surface.shutdown();
    return 0;
}

}  // namespace dovrel::shell
