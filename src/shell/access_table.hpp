#pragma once
// The permission set of the window "main": which namespaced operations the page may call
// through the bridge, and the URL scope of the opening plugin.
//
// Operation names have the form "plugin:NAMESPACE|operation". A name without the "plugin:"
// prefix is one of the program's own commands: it never reaches the table (the own-command
// check is off) and goes straight to the dispatcher.
//
// The table is built once (main_window_access_table) and only read afterwards; reading it
// from several threads at once is safe. The decision and the URL check are pure functions.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dovrel::shell {

// The program's own stored page, served from its own scheme.
struct OwnPage {};
// Pages whose URL matches a wildcard pattern.
struct PagesMatching {
    std::string url_pattern;
};
using GrantOrigin = std::variant<OwnPage, PagesMatching>;

struct OperationGrant {
    std::optional<std::uint64_t> scope_key;   // into AccessTable::operation_scopes
    std::vector<std::string> window_labels;   // wildcard patterns
    std::vector<std::string> webview_labels;  // wildcard patterns
    GrantOrigin origin;
};

// One entry of a URL scope: a wildcard pattern for the URL and, optionally, the program the
// call must name. An entry without a program admits only calls that name none.
struct UrlScopeEntry {
    std::string url;
    std::optional<std::string> program;
};

struct UrlScope {
    std::vector<UrlScopeEntry> allow;
    std::vector<UrlScopeEntry> deny;
};

// Maps keyed by text sort by the bytes of the key (std::string compares as unsigned char).
using OperationMap = std::map<std::string, std::vector<OperationGrant>, std::less<>>;

struct AccessTable {
    OperationMap granted;
    OperationMap denied;
    std::map<std::uint64_t, UrlScope> operation_scopes;
    std::map<std::string, UrlScope, std::less<>> namespace_scopes;
    bool check_own_commands = false;
};

// The page that makes a call.
struct CallerPage {
    bool own = false;  // served from the program's own scheme
    std::string url;   // its address
};

struct Caller {
    std::string window_label;
    std::string webview_label;
    CallerPage page;
};

inline constexpr std::string_view kPluginPrefix = "plugin:";

struct PluginOperationName {
    std::string_view plugin;     // the namespace, e.g. "dialog"
    std::string_view operation;  // e.g. "open"
};

// "plugin:dialog|open" -> {"dialog", "open"}; nullopt for a name without the prefix, and
// for a prefixed name without "|" (which no plugin can serve, so the caller refuses it).
[[nodiscard]] std::optional<PluginOperationName> split_plugin_name(std::string_view name);
[[nodiscard]] bool is_plugin_name(std::string_view name);

// The refusal texts.
[[nodiscard]] std::string not_allowed_by_acl(
    std::string_view name);                                       // "Command N not allowed by ACL"
[[nodiscard]] std::string not_allowed_url(std::string_view url);  // "Not allowed to open url U"

// The grants of `table` that let `caller` run the namespaced operation `name`, or the text
// "Command " + name + " not allowed by ACL" when the name is denied or no grant matches. A grant
// matches when its origin matches the caller's page and one of its webview-label patterns
// matches the webview's label or, failing that, one of its window-label patterns matches
// the window's label.
[[nodiscard]] std::expected<std::vector<const OperationGrant*>, std::string> decide_access(
    const AccessTable& table, std::string_view name, const Caller& caller);

// The URL check of the open-a-URL operation: refused when a deny entry's pattern matches;
// admitted by the first allow entry whose pattern matches `url` and whose program setting
// admits `program`; otherwise refused. Refusal text: "Not allowed to open url " + url.
[[nodiscard]] std::expected<void, std::string> check_url(const UrlScope& scope,
                                                         std::string_view url,
                                                         std::optional<std::string_view> program);

// The namespace of the opening plugin, whose URL scope limits its open-a-URL operation.
inline constexpr std::string_view kOpenerNamespace = "opener";

// The permission set of the window "main": 98 operations in twelve namespaces, each with
// one grant (window "main", the program's own page), nothing denied, and the URL scope
// "mailto:*", "tel:*", "http://*", "https://*" for the opening namespace.
[[nodiscard]] AccessTable main_window_access_table();

}  // namespace dovrel::shell
