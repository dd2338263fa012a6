#pragma once
// The window "main": a GtkWindow holding one WebKitWebView that shows the program's own
// page, with the bridge attached. Main thread only.
//
// The view may navigate only to addresses of the page scheme; every other navigation (a
// link, a script, a file dropped onto the window) is refused, and no second window opens.
// Website data (local storage) is kept in the folder given, so the page's preferences
// survive a restart; without one it is kept in memory only.
//
// With automation allowed, the web context accepts a WebDriver session and hands it this
// window's view; the view is then marked as controlled by automation.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "shell/app_context.hpp"
#include "shell/bridge.hpp"
#include "shell/plugin.hpp"
#include "shell/web_rendering.hpp"

namespace dovrel::shell {

struct MainWindowOptions {
    bool automation = false;
    std::optional<std::filesystem::path> website_data;
    // Memory-pressure limits for WebKit's processes; nullopt keeps WebKit's defaults.
    std::optional<WebMemoryLimits> memory;
    // Ask WebKit to composite only what changed (kDamageTrackingFeature), where it can.
    bool damage_tracking = false;
};

class MainWindow {
  public:
    // Opens the window of `settings` and starts loading the page. `on_closed` runs once, on
    // the main thread, when the window has been closed (by the user or by the automation
    // session), after the bridge has stopped. `app` must outlive the window.
    MainWindow(const AppContext& app, const WindowSettings& settings, MainWindowOptions options,
               Plugins plugins, std::function<void()> on_closed);
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    ~MainWindow();

    Bridge& bridge();

    // Raises the window and gives it the focus, as a second start on the same data folder
    // asks. Nothing once the window is closed.
    void present();

    // Closes the window as its close button does (on_closed follows). Nothing once closed.
    void close();

    struct Parts;

  private:
    std::unique_ptr<Parts> parts_;
};

}  // namespace dovrel::shell
