// Feeds any bytes to what the shell reads from the page: the names of the calls (split into
// plugin and operation, decided by the permission set, routed by the bridge), the URLs handed to
// the opening plugin (the URL scope and its wildcard matching), and the paths asked of the page
// scheme (the fallback chain over a small table). Each check is a property the bridge relies on.
//
// The input is used whole as a name, a URL and a path. When it holds a NUL byte, the part
// before it is also used as a wildcard pattern over the part after it, checked against a
// plain recursive matcher.

#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/access_table.hpp"
#include "shell/asset_hash.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/page_files.hpp"
#include "shell/page_scheme.hpp"
#include "shell/routing.hpp"
#include "shell/wildcard.hpp"

namespace {

using namespace dovrel::shell;

void require(bool holds) {
    if (!holds)
        std::abort();
}

// The reference: a table of which pattern prefixes match which text prefixes; "*" takes
// nothing or one more byte, anything else matches itself.
bool reference_match(std::string_view pattern, std::string_view text) {
    std::vector<std::vector<bool>> m(pattern.size() + 1, std::vector<bool>(text.size() + 1));
    m[0][0] = true;
    for (std::size_t p = 1; p <= pattern.size(); ++p)
        for (std::size_t t = 0; t <= text.size(); ++t) {
            if (pattern[p - 1] == '*')
                m[p][t] = m[p - 1][t] || (t > 0 && m[p][t - 1]);
            else
                m[p][t] = t > 0 && m[p - 1][t - 1] && pattern[p - 1] == text[t - 1];
        }
    return m[pattern.size()][text.size()];
}

struct PageTable {
    std::vector<std::string> keys{"/about.html", "/assets/index-x.js", "/docs/index.html",
                                  "/index.html"};
    std::vector<std::vector<unsigned char>> stored;
    std::vector<StoredAsset> entries;
    SlotLayout layout;

    PageTable() {
        for (const auto& key : keys) {
            std::vector<unsigned char> out(256);
            std::size_t size = out.size();
            require(BrotliEncoderCompress(
                BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, key.size(),
                reinterpret_cast<const std::uint8_t*>(key.data()), &size, out.data()));
            out.resize(size);
            stored.push_back(std::move(out));
        }
        std::vector<std::string_view> views;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            entries.push_back(StoredAsset{keys[i], stored[i]});
            views.push_back(keys[i]);
        }
        layout = *build_slot_layout(views);
    }
};

// Plugins of the shape the program registers; their operations are never run here.
Plugins provided_plugins() {
    const PluginOperation none = [](const PluginCallContext&, const PluginArgs&,
                                    dovrel::commands::Reply) {};
    Plugins plugins;
    plugins.push_back(Plugin{.name = "opener", .operations = {{"open_url", none}}});
    plugins.push_back(Plugin{.name = "dialog", .operations = {{"open", none}, {"ask", none}}});
    return plugins;
}

void check_name(const AccessTable& table, const Plugins& plugins, std::string_view name) {
    if (const auto parts = split_plugin_name(name)) {
        require(std::string(kPluginPrefix) + std::string(parts->plugin) + "|" +
                    std::string(parts->operation) ==
                name);
        require(parts->plugin.find('|') == std::string_view::npos);
    }
    const Caller caller{.window_label = "main",
                        .webview_label = "main",
                        .page = CallerPage{.own = true, .url = "dovrel://localhost/"}};
    const auto decision = decide_access(table, name, caller);
    require(decision.has_value() == table.granted.contains(name));
    if (!decision)
        require(decision.error() == "Command " + std::string(name) + " not allowed by ACL");

    // A page call of that name goes to the commands, to an operation that is both granted
    // and provided, or is refused with the ACL text.
    const Route route = dovrel::shell::route(
        CallMessage{std::string(name), "{}"}, caller,
        BridgeReadiness{.stopped = false, .accepts_commands = true}, table, plugins);
    const PluginOperation* provided = find_operation(plugins, name);
    if (!is_plugin_name(name)) {
        require(std::holds_alternative<ToCommands>(route));
    } else if (decision && provided != nullptr) {
        require(std::holds_alternative<ToPlugin>(route) &&
                std::get<ToPlugin>(route).operation == provided);
    } else {
        require(std::holds_alternative<Refused>(route) &&
                std::get<Refused>(route).text ==
                    "Command " + std::string(name) + " not allowed by ACL");
    }
}

void check_url_scope(const AccessTable& table, std::string_view url) {
    const UrlScope& scope = table.namespace_scopes.at(std::string(kOpenerNamespace));
    const bool expected = url.starts_with("mailto:") || url.starts_with("tel:") ||
                          url.starts_with("http://") || url.starts_with("https://");
    const auto checked = check_url(scope, url, std::nullopt);
    require(checked.has_value() == expected);
    if (!checked)
        require(checked.error() == "Not allowed to open url " + std::string(url));
    require(!check_url(scope, url, "program"));
    if (is_own_page_url(url))
        require(has_page_scheme(url));
}

void check_path(const PageTable& table, std::string_view path) {
    const EmbeddedAssets assets(AssetTable{table.entries, table.layout.slots, table.layout.seed});
    const auto candidates = page_file_candidates(path);
    require(!candidates.empty() && candidates.back() == "/index.html");
    const auto file = find_page_file(assets, path);
    require(file.has_value());
    bool among = false;
    for (const auto& candidate : candidates)
        among = among || candidate == file->key;
    require(among);
    // The body is the key itself in this table, so the right file was decompressed.
    require(std::string(file->bytes.begin(), file->bytes.end()) == file->key);
    require(!content_type_for(file->key).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const AccessTable table = main_window_access_table();
    static const PageTable pages;
    static const Plugins plugins = provided_plugins();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_name(table, plugins, input);
    check_url_scope(table, input);
    check_path(pages, input);
    if (const auto nul = input.find('\0'); nul != std::string_view::npos) {
        const std::string_view pattern = input.substr(0, nul);
        const std::string_view text = input.substr(nul + 1);
        require(wildcard_match(pattern, text) == reference_match(pattern, text));
    }
    return 0;
}
