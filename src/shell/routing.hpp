#pragma once
// Where the bridge sends one call of the page, decided without the display: refused (with
// the text the page's promise rejects with), to the program's own commands, or to one
// provided plugin operation that the permission set grants.
//
// In this order, the first that applies:
//   the bridge has stopped                          "the window is closing"
//   the message lacks a text name or a text args    "invalid call: expected a command name
//                                                    and its arguments"
//   the calling page is not one of the program's    "Command NAME not allowed by ACL"
//   a "plugin:" name the permission set refuses     its refusal (the same ACL text)
//   a granted name no plugin here provides          "Command NAME not allowed by ACL"
//   a "plugin:" name                                to that plugin operation
//   any other name before the commands are ready    "the program is still starting"
//   any other name                                  to the program's own commands
// Pure functions over plain records; any thread (the bridge calls them on the main thread).

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/access_table.hpp"
#include "shell/plugin.hpp"

namespace dovrel::shell {

// The two members of the page's message, each when it is present and a text.
struct CallMessage {
    std::optional<std::string> name;
    std::optional<std::string> args;
};

// What the bridge itself is ready for.
struct BridgeReadiness {
    bool stopped = false;           // stop() was called: the window is closing
    bool accepts_commands = false;  // the program's commands have been handed over
};

struct Refused {
    std::string text;
};
struct ToCommands {};
struct ToPlugin {
    const PluginOperation* operation = nullptr;  // points into the plugins given to route()
};
using Route = std::variant<Refused, ToCommands, ToPlugin>;

inline constexpr std::string_view kWindowClosing = "the window is closing";
inline constexpr std::string_view kInvalidCall =
    "invalid call: expected a command name and its arguments";
inline constexpr std::string_view kStillStarting = "the program is still starting";

// The operation "plugin:NAMESPACE|operation" of `plugins`, or null when no plugin of that
// namespace provides it (or the name is not of that form).
[[nodiscard]] const PluginOperation* find_operation(const Plugins& plugins, std::string_view name);

[[nodiscard]] Route route(const CallMessage& message, const Caller& from,
                          const BridgeReadiness& readiness, const AccessTable& access,
                          const Plugins& plugins);

}  // namespace dovrel::shell
