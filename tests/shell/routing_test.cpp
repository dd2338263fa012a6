// The bridge's routing of a page call, over the real permission set of the window "main" and
// plugins of the shape the program registers: every refusal text, and where a call goes once
// it is let through.

#include "shell/routing.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace {

using namespace dovrel::shell;

// What a route comes to, as one text: "refused: TEXT", "commands" or "plugin NAME".
std::string shown(const Route& route, const Plugins& plugins) {
    // A plugin route is named by finding, by address, the operation object it points at among the
    // given plugins. The route must therefore have been built over these same Plugins; a pointer
    // into any other set shows as "plugin ?".
    if (const auto* refused = std::get_if<Refused>(&route))
        return "refused: " + refused->text;
    if (std::holds_alternative<ToCommands>(route))
        return "commands";
    const PluginOperation* operation = std::get<ToPlugin>(route).operation;
    for (const auto& plugin : plugins)
        for (const auto& [name, provided] : plugin.operations)
            if (&provided == operation)
                return "plugin " + plugin.name + "|" + name;
    return "plugin ?";
}

Plugins registered_plugins() {
    // Every operation is the same do-nothing handler; only the names, and which plugin holds them,
    // matter here.
    const PluginOperation none = [](const PluginCallContext&, const PluginArgs&,
                                    dovrel::commands::Reply) {};
    Plugins plugins;
    plugins.push_back(Plugin{.name = "opener", .operations = {{"open_url", none}}});
    plugins.push_back(Plugin{
        .name = "dialog",
        .operations = {{"open", none}, {"ask", none}, {"confirm", none}, {"message", none}}});
    plugins.push_back(
        Plugin{.name = "autostart",
               .operations = {{"enable", none}, {"disable", none}, {"is_enabled", none}}});
    return plugins;
}

// Both labels are "main", the window the access table is for, and own picks between the program's
// page and an outside one.
Caller from_page(bool own) {
    return Caller{.window_label = "main",
                  .webview_label = "main",
                  .page = CallerPage{.own = own,
                                     .url = own ? "dovrel://localhost/" : "https://example.org/"}};
}

TEST(Routing, EachCallGoesWhereItsNameAndTheBridgeSay) {
    const AccessTable access = main_window_access_table();
    const Plugins plugins = registered_plugins();
    const BridgeReadiness ready{.stopped = false, .accepts_commands = true};
    const BridgeReadiness starting{.stopped = false, .accepts_commands = false};
    // closing is stopped yet accepts commands, so these cases show that stopping is checked before
    // readiness.
    const BridgeReadiness closing{.stopped = true, .accepts_commands = true};
    const std::string args = "{}";
    struct Case {
        std::optional<std::string> name;
        std::optional<std::string> args;
        bool own_page;
        BridgeReadiness readiness;
        std::string expected;
    };
    // Traced in order: a stopped window refuses even a call without a name. Next, a missing name
    // or missing arguments are refused. Then the ACL refuses every call from another page, and any
    // plugin name that is not granted or not provided. Last, a bridge still starting refuses only
    // calls bound for the commands.
    const Case cases[] = {
        {"get_rules", args, true, ready, "commands"},
        // A name outside the command table is still the dispatcher's to answer.
        {"Greet", args, true, ready, "commands"},
        {"plugin:dialog|open", args, true, ready, "plugin dialog|open"},
        {"plugin:autostart|is_enabled", args, true, ready, "plugin autostart|is_enabled"},
        {"plugin:opener|open_url", args, true, ready, "plugin opener|open_url"},
        // Refusals, in the order they are tried.
        {"get_rules", args, true, closing, "refused: the window is closing"},
        {std::nullopt, std::nullopt, true, closing, "refused: the window is closing"},
        {std::nullopt, args, true, ready,
         "refused: invalid call: expected a command name and its arguments"},
        {"get_rules", std::nullopt, true, ready,
         "refused: invalid call: expected a command name and its arguments"},
        {"get_rules", args, false, ready, "refused: Command get_rules not allowed by ACL"},
        {"plugin:dialog|open", args, false, ready,
         "refused: Command plugin:dialog|open not allowed by ACL"},
        // Not in the permission set.
        {"plugin:fs|read_file", args, true, ready,
         "refused: Command plugin:fs|read_file not allowed by ACL"},
        {"plugin:dialog", args, true, ready, "refused: Command plugin:dialog not allowed by ACL"},
        // Granted, but no plugin here provides it.
        {"plugin:app|version", args, true, ready,
         "refused: Command plugin:app|version not allowed by ACL"},
        {"plugin:opener|reveal_item_in_dir", args, true, ready,
         "refused: Command plugin:opener|reveal_item_in_dir not allowed by ACL"},
        {"get_rules", args, true, starting, "refused: the program is still starting"},
        // Plugin operations do not wait for the commands.
        {"plugin:dialog|ask", args, true, starting, "plugin dialog|ask"},
    };
    for (const auto& c : cases) {
        // The function is named with its namespace because the variable being declared, also
        // called route, is already in scope in its own initializer.
        const auto route = dovrel::shell::route(CallMessage{c.name, c.args}, from_page(c.own_page),
                                                c.readiness, access, plugins);
        EXPECT_EQ(shown(route, plugins), c.expected)
            << c.name.value_or("(no name)") << (c.own_page ? "" : " from another page");
    }
}

TEST(Routing, AnOperationIsFoundOnlyInItsOwnNamespace) {
    const Plugins plugins = registered_plugins();
    // A name must be "plugin:", a plugin name, "|" and an operation name, both matched exactly and
    // case-sensitively. An operation of another plugin, an empty part, a missing prefix or a bare
    // name finds nothing.
    EXPECT_NE(find_operation(plugins, "plugin:dialog|open"), nullptr);
    for (const char* name : {"plugin:opener|open", "plugin:dialog|open_url", "plugin:dialog|",
                             "plugin:|open", "dialog|open", "plugin:Dialog|open", "open"})
        EXPECT_EQ(find_operation(plugins, name), nullptr) << name;
}

}  // namespace
