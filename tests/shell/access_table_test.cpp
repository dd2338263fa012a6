/*
 * Tests the permission table built for the main window and the two decisions made from it.
 * decide_access lets a named plugin command through only when a grant matches the caller's window
 * label, webview label and page origin and no denial names the command. check_url admits a URL for
 * opening only when an allow entry matches and no deny entry does. The built-in table is checked
 * for its exact contents, hand-built tables exercise denials and pattern matching, and every
 * refusal must carry fixed message text naming the command or URL.
 */
#include "shell/access_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace dovrel::shell;

// The caller that every built-in grant is written for: the window and webview labelled main,
// showing the application's own page.
Caller main_window_own_page() {
    return Caller{.window_label = "main",
                  .webview_label = "main",
                  .page = CallerPage{.own = true, .url = "dovrel://localhost/"}};
}

TEST(AccessTable, GrantsNinetyEightOperationsInTwelveNamespacesSortedByKeyBytes) {
    const AccessTable table = main_window_access_table();
    // An exact count, so adding or dropping a grant means updating this number and the
    // per-namespace tallies below.
    ASSERT_EQ(table.granted.size(), 98u);
    EXPECT_TRUE(table.denied.empty());
    EXPECT_TRUE(table.operation_scopes.empty());
    EXPECT_FALSE(table.check_own_commands);

    std::map<std::string, int> per_namespace;
    std::string previous;
    for (const auto& [name, grants] : table.granted) {
        // Each name must sort strictly after the one before under std::string's ordering, which
        // checks that the map orders its keys by their bytes.
        EXPECT_LT(previous, name);
        previous = name;
        // Every granted name must have the plugin:namespace|operation form; its namespace part
        // feeds the tally.
        const auto parts = split_plugin_name(name);
        ASSERT_TRUE(parts) << name;
        ++per_namespace[std::string(parts->plugin)];
        ASSERT_EQ(grants.size(), 1u) << name;
        // Each grant is limited to the window labelled main, names no webview labels, requires the
        // own page and carries no scope key.
        EXPECT_EQ(grants[0].window_labels, std::vector<std::string>{"main"}) << name;
        EXPECT_TRUE(grants[0].webview_labels.empty()) << name;
        EXPECT_TRUE(std::holds_alternative<OwnPage>(grants[0].origin)) << name;
        EXPECT_FALSE(grants[0].scope_key) << name;
    }
    // Twelve namespaces whose counts add up to the 98 asserted above: 7+3+5+4+5+22+2+8+1+11+4+26.
    const std::map<std::string, int> expected{{"app", 7},    {"autostart", 3}, {"dialog", 5},
                                              {"event", 4},  {"image", 5},     {"menu", 22},
                                              {"opener", 2}, {"path", 8},      {"resources", 1},
                                              {"tray", 11},  {"webview", 4},   {"window", 26}};
    EXPECT_EQ(per_namespace, expected);
}

TEST(AccessTable, TheOperationsThePageUsesAreGrantedToTheMainWindowsOwnPage) {
    const AccessTable table = main_window_access_table();
    // The dialog, autostart and opener commands the page calls; each must be granted with exactly
    // one matching grant.
    for (const char* name :
         {"plugin:dialog|open", "plugin:dialog|ask", "plugin:dialog|message",
          "plugin:dialog|confirm", "plugin:autostart|is_enabled", "plugin:autostart|enable",
          "plugin:autostart|disable", "plugin:opener|open_url"}) {
        // On success decide_access yields the grants that matched, which here is one.
        const auto granted = decide_access(table, name, main_window_own_page());
        ASSERT_TRUE(granted) << name;
        EXPECT_EQ(granted->size(), 1u);
    }
}

TEST(AccessTable, RefusesWithTheCommandsFullNameOutsideTheGrants) {
    const AccessTable table = main_window_access_table();
    // Three callers that each differ from the granted one in a single respect: another window, a
    // page from a foreign URL, and a label that only starts with main, which shows labels are
    // compared whole rather than by prefix.
    Caller other_window = main_window_own_page();
    other_window.window_label = "settings";
    other_window.webview_label = "settings";
    Caller foreign_page = main_window_own_page();
    foreign_page.page = CallerPage{.own = false, .url = "https://example.com/"};
    Caller label_prefix = main_window_own_page();
    label_prefix.window_label = "main2";
    label_prefix.webview_label = "main2";

    struct Case {
        const char* name;
        Caller caller;
    };
    // Names with no grant, including an unknown namespace and an upper-case operation (so lookup
    // is case-sensitive), and a granted name asked by a non-matching caller all get the same
    // refusal.
    const Case cases[] = {
        {"plugin:window|set_title", main_window_own_page()},
        {"plugin:window|close", main_window_own_page()},
        {"plugin:window|start_dragging", main_window_own_page()},
        {"plugin:opener|open_path", main_window_own_page()},
        {"plugin:nowhere|thing", main_window_own_page()},
        {"plugin:dialog|ASK", main_window_own_page()},
        {"plugin:dialog|ask", other_window},
        {"plugin:dialog|ask", label_prefix},
        {"plugin:dialog|ask", foreign_page},
    };
    for (const auto& c : cases) {
        const auto decision = decide_access(table, c.name, c.caller);
        ASSERT_FALSE(decision) << c.name;
        // The message repeats the full name either way, so an unknown command and a refused caller
        // look the same to the page.
        EXPECT_EQ(decision.error(), std::string("Command ") + c.name + " not allowed by ACL");
    }
}

TEST(AccessTable, ADenialWinsAndWebviewLabelsAndUrlOriginsMatchByPattern) {
    // A hand-built table with one grant copied under two names, one of which is also listed as
    // denied.
    AccessTable table;
    table.granted["plugin:x|a"].push_back(
        OperationGrant{.scope_key = std::nullopt,
                       .window_labels = {},
                       .webview_labels = {"panel-*"},
                       .origin = PagesMatching{"https://example.com/*"}});
    table.granted["plugin:x|b"] = table.granted["plugin:x|a"];
    // A denied entry with an empty list still refuses the command that its copied grant would
    // otherwise admit.
    table.denied["plugin:x|b"] = {};

    // Matches both patterns: webview panel-1 against panel-*, and the URL against the grant's
    // pattern; the grant's empty window list does not exclude window w.
    const Caller panel{.window_label = "w",
                       .webview_label = "panel-1",
                       .page = CallerPage{.own = false, .url = "https://example.com/app"}};
    EXPECT_TRUE(decide_access(table, "plugin:x|a", panel));
    EXPECT_EQ(decide_access(table, "plugin:x|b", panel).error(),
              "Command plugin:x|b not allowed by ACL");

    Caller own_page = panel;
    own_page.page = CallerPage{.own = true, .url = "https://example.com/app"};
    // Same URL but marked as the app's own page: a PagesMatching origin then does not match, so
    // own pages and foreign pages are kept apart.
    EXPECT_FALSE(decide_access(table, "plugin:x|a", own_page));
    Caller other_view = panel;
    other_view.webview_label = "main";
    // Webview label main does not match panel-*.
    EXPECT_FALSE(decide_access(table, "plugin:x|a", other_view));
}

TEST(PluginName, SplitsNamespaceAndOperation) {
    const auto open = split_plugin_name("plugin:dialog|open");
    ASSERT_TRUE(open);
    EXPECT_EQ(open->plugin, "dialog");
    EXPECT_EQ(open->operation, "open");
    // Only the first bar splits; the rest, including any later bar, becomes the operation.
    const auto nested = split_plugin_name("plugin:a|b|c");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->plugin, "a");
    EXPECT_EQ(nested->operation, "b|c");
    EXPECT_FALSE(split_plugin_name("plugin:dialog"));
    EXPECT_FALSE(split_plugin_name("get_rules"));
    // The plugin: prefix is matched case-sensitively.
    EXPECT_FALSE(split_plugin_name("Plugin:dialog|open"));
    // is_plugin_name accepts plugin:dialog, which split_plugin_name refuses for lacking a bar.
    EXPECT_TRUE(is_plugin_name("plugin:dialog"));
    EXPECT_FALSE(is_plugin_name("greet"));
}

TEST(UrlScope, TheOpeningScopeAdmitsMailtoTelHttpAndHttpsOnly) {
    const AccessTable table = main_window_access_table();
    // at() throws if the built-in table has no opener scope, which fails the test.
    const UrlScope& scope = table.namespace_scopes.at("opener");
    struct Case {
        const char* url;
        bool admitted;
    };
    const Case cases[] = {
        {"https://example.com/docs/a/b?q=1#top", true},
        {"http://localhost:1420/", true},
        {"http://", true},
        {"mailto:", true},
        {"mailto:ann@example.com", true},
        {"tel:+49 30 1234", true},
        {"file:///etc/passwd", false},
        {"dovrel://localhost/", false},
        {"javascript:alert(1)", false},
        {"HTTPS://example.com/", false},
        {" https://example.com/", false},
        {"https:/example.com", false},
        {"ftp://example.com/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // std::nullopt means no program is named for opening the URL.
        const auto checked = check_url(scope, c.url, std::nullopt);
        EXPECT_EQ(checked.has_value(), c.admitted) << c.url;
        if (!checked) {
            EXPECT_EQ(checked.error(), std::string("Not allowed to open url ") + c.url);
        }
    }
    // Naming a program is refused, since no entry names one.
    EXPECT_EQ(check_url(scope, "https://example.com/", "firefox").error(),
              "Not allowed to open url https://example.com/");
}

TEST(UrlScope, EntriesWithAProgramAdmitOnlyThatProgramAndDenialsWin) {
    // Two allow entries, one tied to a named program and one tied to none, plus one deny pattern.
    const UrlScope scope{.allow = {{"https://*", std::string("firefox")}, {"http://*", {}}},
                         .deny = {{"https://blocked.example/*", {}}}};
    EXPECT_TRUE(check_url(scope, "https://a.example/", "firefox"));
    EXPECT_FALSE(check_url(scope, "https://a.example/", "chromium"));
    // An entry that names a program also refuses a request that names no program.
    EXPECT_FALSE(check_url(scope, "https://a.example/", std::nullopt));
    EXPECT_TRUE(check_url(scope, "http://a.example/", std::nullopt));
    // A matching deny entry refuses even where an allow entry and its program both match.
    EXPECT_FALSE(check_url(scope, "https://blocked.example/x", "firefox"));
}

}  // namespace
