// The permission set of the window "main". The page itself uses dialog open, ask, message and
// confirm, the three autostart operations and opener open_url; the others are granted as part
// of their namespaces' default sets, but the program provides no implementation of them.

#include "config/app_config.hpp"

namespace dovrel::config {

namespace {

// Each array lists the operation names granted for one namespace, and kGrants below pairs it with
// that namespace's name. The arrays are constexpr with static storage, so the spans handed out
// over them stay valid for the whole run.
constexpr std::string_view kApp[] = {"name",           "version",           "identifier",
                                     "package_kind",   "framework_version", "add_listener",
                                     "remove_listener"};
constexpr std::string_view kEvent[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view kImage[] = {"from_rgba", "from_bytes", "from_path", "rgba", "size"};
// Several names recur across namespaces: "create" and "set_icon" appear here and in kTray, and
// "is_enabled" appears here, in kWindow and in kAutostart. A name therefore identifies an
// operation only together with its namespace.
constexpr std::string_view kMenu[] = {"create",
                                      "append",
                                      "prepend",
                                      "insert",
                                      "remove",
                                      "remove_at",
                                      "items",
                                      "get",
                                      "popup",
                                      "create_default",
                                      "set_as_app_menu",
                                      "set_as_window_menu",
                                      "text",
                                      "set_text",
                                      "is_enabled",
                                      "set_enabled",
                                      "set_accelerator",
                                      "set_as_windows_submenu",
                                      "set_as_help_submenu",
                                      "is_checked",
                                      "set_checked",
                                      "set_icon"};
constexpr std::string_view kPath[] = {"resolve_directory", "resolve", "normalize", "join",
                                      "dirname",           "extname", "basename",  "is_absolute"};
constexpr std::string_view kResources[] = {"close"};
constexpr std::string_view kTray[] = {"create",
                                      "get_by_id",
                                      "remove_by_id",
                                      "set_icon",
                                      "set_menu",
                                      "set_tooltip",
                                      "set_title",
                                      "set_visible",
                                      "set_temp_dir",
                                      "set_icon_as_template",
                                      "set_menu_on_left_click"};
constexpr std::string_view kWebview[] = {"list", "position", "size", "toggle_devtools"};
// Every window operation granted here is a query except toggle_maximize; none sets a title, a size
// or a position.
constexpr std::string_view kWindow[] = {"list",
                                        "scale_factor",
                                        "inner_position",
                                        "outer_position",
                                        "inner_size",
                                        "outer_size",
                                        "is_fullscreen",
                                        "is_minimized",
                                        "is_maximized",
                                        "is_focused",
                                        "is_decorated",
                                        "is_resizable",
                                        "is_maximizable",
                                        "is_minimizable",
                                        "is_closable",
                                        "is_visible",
                                        "is_enabled",
                                        "is_always_on_top",
                                        "title",
                                        "theme",
                                        "current_monitor",
                                        "primary_monitor",
                                        "monitor_from_point",
                                        "available_monitors",
                                        "cursor_position",
                                        "toggle_maximize"};
// "save" is the one name here that the page's own dialog use does not need.
constexpr std::string_view kDialog[] = {"ask", "confirm", "message", "save", "open"};
constexpr std::string_view kAutostart[] = {"is_enabled", "enable", "disable"};
constexpr std::string_view kOpener[] = {"open_url", "reveal_item_in_dir"};

// Twelve entries, one per namespace, each name paired with its array. Each entry's length comes
// from its array, so adding or removing a name in an array needs no count kept in step. Adding a
// namespace means both a new array and a new entry here.
constexpr NamespaceGrants kGrants[] = {
    {"app", kApp},       {"event", kEvent},         {"image", kImage},
    {"menu", kMenu},     {"path", kPath},           {"resources", kResources},
    {"tray", kTray},     {"webview", kWebview},     {"window", kWindow},
    {"dialog", kDialog}, {"autostart", kAutostart}, {"opener", kOpener},
};

// Four patterns, each a URL scheme followed by "*"; no other scheme, file: among them, appears in
// the list.
constexpr std::string_view kOpenerUrls[] = {"mailto:*", "tel:*", "http://*", "https://*"};

}  // namespace

// Returns a view of kGrants, not a copy. Since kGrants has static storage, every call yields the
// same twelve entries and the view never outlives them.
std::span<const NamespaceGrants> main_window_grants() {
    return kGrants;
}

// Likewise a view over the four static patterns of kOpenerUrls.
std::span<const std::string_view> opener_url_allow_list() {
    return kOpenerUrls;
}

}  // namespace dovrel::config
