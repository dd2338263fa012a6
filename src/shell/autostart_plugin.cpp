/*
 * Builds the autostart plugin as three operations. Each computes the entry path afresh, calls one
 * file function of autostart.hpp and answers through the reply exactly once. The answer is the
 * error text of the first failure, or else a JSON-style text.
 */
#include "shell/autostart_plugin.hpp"

#include "shell/app_context.hpp"
#include "shell/autostart.hpp"
#include "shell/plugin_args.hpp"

namespace dovrel::shell {

namespace {

// The environment is read again on every call, and the entry file is named after the application
// identifier.
std::expected<std::filesystem::path, std::string> entry_of(const PluginCallContext& call) {
    return autostart_entry_path(process_autostart_environment(), call.app.config.identifier);
}

}  // namespace

Plugin autostart_plugin(std::vector<std::string> arguments) {
    Plugin plugin{.name = "autostart", .operations = {}};
    plugin.operations.emplace(
        "is_enabled", [](const PluginCallContext& call, const PluginArgs&, commands::Reply reply) {
            auto entry = entry_of(call);
            if (!entry)
                return reply(std::unexpected(std::move(entry.error())));
            auto enabled = autostart_is_enabled(*entry);
            if (!enabled)
                return reply(std::unexpected(std::move(enabled.error())));
            // The answer is the text true or false, not a boolean value.
            reply(std::string(*enabled ? "true" : "false"));
        });
    plugin.operations.emplace(
        "enable", [arguments = std::move(arguments)](const PluginCallContext& call,
                                                     const PluginArgs&, commands::Reply reply) {
            auto entry = entry_of(call);
            if (!entry)
                return reply(std::unexpected(std::move(entry.error())));
            auto program = current_program_path();
            if (!program)
                return reply(std::unexpected(std::move(program.error())));
            const std::string text =
                autostart_entry_text(call.app.config.product_name, *program, arguments);
            auto written = enable_autostart(*entry, text);
            if (!written)
                return reply(std::unexpected(std::move(written.error())));
            reply(std::string("null"));
        });
    plugin.operations.emplace(
        "disable", [](const PluginCallContext& call, const PluginArgs&, commands::Reply reply) {
            auto entry = entry_of(call);
            if (!entry)
                return reply(std::unexpected(std::move(entry.error())));
            auto removed = disable_autostart(*entry);
            if (!removed)
                return reply(std::unexpected(std::move(removed.error())));
            reply(std::string("null"));
        });
    return plugin;
}

}  // namespace dovrel::shell
