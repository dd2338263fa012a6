/*
 * Decides whether a caller may invoke a named operation, and whether a URL may be opened. Both
 * decisions use an AccessTable, which holds denied names, the grants for each name, and URL scopes
 * for each namespace. decide_access lets a denial win over any grant and otherwise returns every
 * grant that matches the caller. main_window_access_table builds the table from the configured
 * main-window grants and the opener allow list.
 */
#include "shell/access_table.hpp"

#include <algorithm>

#include "config/app_config.hpp"
#include "shell/wildcard.hpp"

namespace dovrel::shell {

namespace {

bool any_matches(const std::vector<std::string>& patterns, std::string_view text) {
    return std::ranges::any_of(patterns,
                               [&](const std::string& p) { return wildcard_match(p, text); });
}

// An OwnPage grant matches only the app's own pages. A PagesMatching grant matches only pages that
// are not the app's own and whose URL fits its pattern.
bool origin_matches(const GrantOrigin& origin, const CallerPage& page) {
    if (std::holds_alternative<OwnPage>(origin))
        return page.own;
    return !page.own && wildcard_match(std::get<PagesMatching>(origin).url_pattern, page.url);
}

bool grant_matches(const OperationGrant& grant, const Caller& caller) {
    if (!origin_matches(grant.origin, caller.page))
        return false;
    // The origin must match, and then either a webview label or a window label must match. An
    // empty label list matches nothing.
    return any_matches(grant.webview_labels, caller.webview_label) ||
           any_matches(grant.window_labels, caller.window_label);
}

std::vector<const OperationGrant*> matching_grants(const OperationMap& map, std::string_view name,
                                                   const Caller& caller) {
    std::vector<const OperationGrant*> found;
    const auto entry = map.find(name);
    if (entry == map.end())
        return found;
    for (const auto& grant : entry->second)
        if (grant_matches(grant, caller))
            found.push_back(&grant);
    return found;
}

bool entry_admits(const UrlScopeEntry& entry, std::string_view url,
                  std::optional<std::string_view> program) {
    if (!wildcard_match(entry.url, url))
        return false;
    // An entry without a program admits only a request without one. An entry with a program
    // requires exactly that program.
    if (!entry.program)
        return !program;
    return program && *program == *entry.program;
}

}  // namespace

// Splits at the first bar after the prefix. Example: with "a|b|c" after the prefix, the space is
// "a" and the operation is "b|c". Without a bar the name is not a plugin name.
std::optional<PluginOperationName> split_plugin_name(std::string_view name) {
    if (!name.starts_with(kPluginPrefix))
        return std::nullopt;
    const std::string_view rest = name.substr(kPluginPrefix.size());
    const auto bar = rest.find('|');
    if (bar == std::string_view::npos)
        return std::nullopt;
    return PluginOperationName{rest.substr(0, bar), rest.substr(bar + 1)};
}

bool is_plugin_name(std::string_view name) {
    return name.starts_with(kPluginPrefix);
}

std::string not_allowed_by_acl(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}

std::string not_allowed_url(std::string_view url) {
    return "Not allowed to open url " + std::string(url);
}

std::expected<std::vector<const OperationGrant*>, std::string> decide_access(
    const AccessTable& table, std::string_view name, const Caller& caller) {
    // The denial check comes first, so a denied name is refused even when grants for it exist.
    if (table.denied.contains(name))
        return std::unexpected(not_allowed_by_acl(name));
    auto grants = matching_grants(table.granted, name, caller);
    if (grants.empty())
        return std::unexpected(not_allowed_by_acl(name));
    return grants;
}

std::expected<void, std::string> check_url(const UrlScope& scope, std::string_view url,
                                           std::optional<std::string_view> program) {
    const auto denies = [&](const UrlScopeEntry& e) { return wildcard_match(e.url, url); };
    const auto admits = [&](const UrlScopeEntry& e) { return entry_admits(e, url, program); };
    // Deny entries ignore the program, and any match refuses the URL even if an allow entry admits
    // it. An empty allow list refuses every URL.
    if (std::ranges::any_of(scope.deny, denies) || !std::ranges::any_of(scope.allow, admits))
        return std::unexpected(not_allowed_url(url));
    return {};
}

AccessTable main_window_access_table() {
    AccessTable table;
    for (const auto& space : config::main_window_grants())
        for (const auto operation : space.operations) {
            // The name is built as prefix, space, bar, operation, which split_plugin_name takes
            // apart again.
            std::string name =
                std::string(kPluginPrefix) + std::string(space.name) + "|" + std::string(operation);
            table.granted[std::move(name)].push_back(OperationGrant{
                .scope_key = std::nullopt,
                .window_labels = {std::string(config::kMainWindow.label)},
                .webview_labels = {},
                .origin = OwnPage{},
            });
        }
    UrlScope scope;
    for (const auto pattern : config::opener_url_allow_list())
        scope.allow.push_back(UrlScopeEntry{std::string(pattern), std::nullopt});
    table.namespace_scopes.emplace(std::string(kOpenerNamespace), std::move(scope));
    return table;
}

}  // namespace dovrel::shell
