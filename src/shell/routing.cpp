/*
 * Maps one page call to Refused, ToCommands or ToPlugin by testing the bridge's state, the
 * message, the caller and, for plugin names, the access table, and only then looking up the
 * operation.
 */
#include "shell/routing.hpp"

namespace dovrel::shell {

const PluginOperation* find_operation(const Plugins& plugins, std::string_view name) {
    const auto parts = split_plugin_name(name);
    if (!parts)
        return nullptr;
    // The first plugin whose namespace matches decides the result: if it lacks the operation, the
    // answer is null even when a later plugin of the same namespace has it.
    for (const auto& plugin : plugins) {
        if (plugin.name != parts->plugin)
            continue;
        const auto found = plugin.operations.find(parts->operation);
        return found == plugin.operations.end() ? nullptr : &found->second;
    }
    return nullptr;
}

Route route(const CallMessage& message, const Caller& from, const BridgeReadiness& readiness,
            const AccessTable& access, const Plugins& plugins) {
    if (readiness.stopped)
        return Refused{std::string(kWindowClosing)};
    if (!message.name || !message.args)
        return Refused{std::string(kInvalidCall)};
    const std::string& name = *message.name;
    if (!from.page.own)
        return Refused{not_allowed_by_acl(name)};
    if (is_plugin_name(name)) {
        // Permission is checked before the lookup, so an ungranted name gets the access table's
        // refusal whether or not a plugin provides it.
        if (auto granted = decide_access(access, name, from); !granted)
            return Refused{std::move(granted.error())};
        const PluginOperation* operation = find_operation(plugins, name);
        if (operation == nullptr)
            return Refused{not_allowed_by_acl(name)};
        return ToPlugin{operation};
    }
    // Readiness for commands matters only for names without the plugin prefix; plugin operations
    // already run while the program is starting.
    if (!readiness.accepts_commands)
        return Refused{std::string(kStillStarting)};
    return ToCommands{};
}

}  // namespace dovrel::shell
