#pragma once
// Plugins of the shell: named groups of operations that the page calls as
// "plugin:NAMESPACE|operation" (see bridge.hpp). A plugin is a plain record: its namespace
// and its operations by name. The bridge runs an operation only after the permission set
// has granted it.
//
// Threading contract: operations are called on the GTK main thread and may use GTK there.
// Each operation calls its reply exactly once, on any thread (the bridge moves the answer
// back to the main thread), possibly after the operation itself has returned (a dialog
// answers when the user closes it).

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "commands/dispatch.hpp"
#include "shell/plugin_args.hpp"

namespace dovrel::shell {

struct AppContext;

// What an operation may use besides its arguments: the application context and the window
// that called it (for dialogs to stay on top of it).
struct PluginCallContext {
    const AppContext& app;
    GtkWindow* window = nullptr;
    std::string_view name;  // the full name as the page sent it
};

using PluginOperation =
    std::function<void(const PluginCallContext&, const PluginArgs&, commands::Reply)>;

struct Plugin {
    std::string name;  // the namespace: "dialog", "autostart", "opener"
    std::map<std::string, PluginOperation, std::less<>> operations;
};

using Plugins = std::vector<Plugin>;

}  // namespace dovrel::shell
