/*
 * Provides the opener plugin with one operation, open_url. It reads its arguments and checks the
 * URL against the opener namespace's scope, then asks GIO to open the URL with the default
 * handler. Each failure replies with an error text, and success replies with the text null.
 */
#include <gio/gio.h>

#include "shell/app_context.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/opener_plugin.hpp"
#include "shell/plugin_args.hpp"

namespace dovrel::shell {

namespace {

const UrlScope& opener_scope(const AppContext& app) {
    // Static, so the returned reference outlives the call; with no opener scope configured, the
    // URL is checked against this empty scope instead.
    static const UrlScope kNothing{};
    const auto found = app.access.namespace_scopes.find(kOpenerNamespace);
    return found == app.access.namespace_scopes.end() ? kNothing : found->second;
}

}  // namespace

Plugin opener_plugin() {
    Plugin plugin{.name = std::string(kOpenerNamespace), .operations = {}};
    plugin.operations.emplace("open_url", [](const PluginCallContext& call, const PluginArgs& args,
                                             commands::Reply reply) {
        auto url = args.text("url");
        if (!url)
            return reply(std::unexpected(std::move(url.error())));
        auto program = args.optional_text("with");
        if (!program)
            return reply(std::unexpected(std::move(program.error())));
        const std::optional<std::string_view> named =
            *program ? std::optional<std::string_view>(**program) : std::nullopt;
        if (auto allowed = check_url(opener_scope(call.app), *url, named); !allowed)
            return reply(std::unexpected(std::move(allowed.error())));
        GError* raw = nullptr;
        const bool launched = g_app_info_launch_default_for_uri(url->c_str(), nullptr, &raw);
        const GlibPtr<GError> error(raw);
        if (!launched)
            return reply(std::unexpected(
                std::string(error ? error->message : "the URL could not be opened")));
        reply(std::string("null"));
    });
    return plugin;
}

}  // namespace dovrel::shell
