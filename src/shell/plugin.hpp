#pragma once
// Plugins of the shell: named groups of operations that the page calls as
// "plugin:NAMESPACE|operation" (see bridge.hpp). A plugin is a plain record: its namespace
// and its operations by name. The bridge runs an operation only after the permission set
// has granted it.
//
// The records name the toolkit's window and the plugin arguments only by declaration, so
// that the routing of calls (shell/routing.hpp) builds and is tested without a display.
//
// Threading contract: operations are called on the GTK main thread and may use GTK there.
// Each operation calls its reply exactly once, on any thread (the bridge moves the answer
// back to the main thread), possibly after the operation itself has returned (a dialog
// answers when the user closes it).

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatch.hpp"

// The toolkit's own declaration of its window type.
typedef struct _GtkWindow GtkWindow;

namespace dovrel::shell {

struct AppContext;
class PluginArgs;  // shell/plugin_args.hpp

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
