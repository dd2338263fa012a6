/*
 * Builds the main window: a web context with its own data manager and the page scheme, a view with
 * the chosen settings, a GtkWindow around the view, and the bridge. It then wires the view's and
 * window's signals to static handlers in Parts. Parts holds every object the window needs and is
 * the user data of each handler, so it must stay at one heap address for the window's life.
 * Closing flows one way: a view close, close() or ~Parts destroys the window, and its destroy
 * handler marks Parts closed, stops the bridge, clears the raw pointers and calls on_closed once.
 */
#include <string>
#include <string_view>

#include "shell/glib_ptr.hpp"
#include "shell/main_window-gtk.hpp"
#include "shell/page_scheme-gtk.hpp"
#include "shell/page_scheme.hpp"
#include "shell/startup_trace.hpp"

namespace dovrel::shell {

struct MainWindow::Parts {
    std::function<void()> on_closed;
    GlibPtr<WebKitWebContext> context;
    GlibPtr<WebKitUserContentManager> content;
    WebKitWebView* view = nullptr;  // owned by the window
    GtkWindow* window = nullptr;    // owned by GTK's list of toplevels until destroyed
    std::unique_ptr<Bridge> bridge;
    // Set once the destroy handler has run; from then on destroy, present and close do nothing, so
    // a freed window is never touched.
    bool closed = false;

    // The window goes first, then the bridge, then the content manager and the context
    // (members are released in reverse order of declaration).
    ~Parts() {
        // Destroying the window here runs on_window_destroy synchronously, which stops the bridge
        // and calls on_closed before the bridge is reset.
        if (!closed && window)
            gtk_widget_destroy(GTK_WIDGET(window));
        bridge.reset();
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
        // Responses keep WebKit's default handling; only navigation decisions are filtered below.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // Page-scheme addresses proceed by default; any other URI, or none, is ignored, so a link
        // to an https address loads nothing.
        if (uri != nullptr && has_page_scheme(uri))
            return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // window.open and links that ask for a new window get none.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
        return nullptr;
    }

    // The page (or the automation session) asked to close the view: close the window.
    static void on_view_close(WebKitWebView*, gpointer data) {
        auto& parts = *static_cast<Parts*>(data);
        if (!parts.closed && parts.window)
            gtk_widget_destroy(GTK_WIDGET(parts.window));
    }

    static void on_window_destroy(GtkWidget*, gpointer data) {
        auto& parts = *static_cast<Parts*>(data);
        // The guard keeps stop and on_closed to a single call even if destroy arrives again.
        if (parts.closed)
            return;
        parts.closed = true;
        if (parts.bridge)
            parts.bridge->stop();
        // Cleared so that present, close and ~Parts no longer touch widgets GTK is freeing.
        parts.window = nullptr;
        parts.view = nullptr;
        if (parts.on_closed)
            parts.on_closed();
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
        if (event == WEBKIT_LOAD_FINISHED)
            note_startup_milestone("page-loaded");
    }

    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
        // The session gets the existing view rather than a new one, so automation drives the same
        // page.
        return static_cast<Parts*>(data)->view;
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer data) {
        g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
    }
};

namespace {

GlibPtr<WebKitWebsiteDataManager> website_data_manager(const MainWindowOptions& options) {
    // Without a folder the data lives in memory only and is gone with the manager.
    if (!options.website_data)
        return adopt(webkit_website_data_manager_new_ephemeral());
    const std::string folder = options.website_data->string();
    // Data and cache share the one base folder.
    return adopt(webkit_website_data_manager_new("base-data-directory", folder.c_str(),
                                                 "base-cache-directory", folder.c_str(), nullptr));
}

// Null when `limits` is nullopt.
GlibPtr<WebKitMemoryPressureSettings> memory_pressure(
    const std::optional<WebMemoryLimits>& limits) {
    if (!limits)
        return nullptr;
    auto settings = adopt(webkit_memory_pressure_settings_new());
    webkit_memory_pressure_settings_set_memory_limit(settings.get(), limits->limit_mb);
    webkit_memory_pressure_settings_set_kill_threshold(settings.get(), 0);  // never end the page
    return settings;
}

// Turns on the WebKit feature named `identifier` in `settings`; false where this WebKit has
// no feature of that name (it is then left as it is).
bool enable_feature(WebKitSettings* settings, std::string_view identifier) {
#if WEBKIT_CHECK_VERSION(2, 42, 0)
    const auto features = adopt(webkit_settings_get_all_features());
    const gsize count = webkit_feature_list_get_length(features.get());
    for (gsize i = 0; i < count; ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
        const char* name = webkit_feature_get_identifier(feature);
        if (name != nullptr && identifier == name) {
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
            // The result is what the settings report after the set, not merely that the name was
            // found.
            return webkit_settings_get_feature_enabled(settings, feature) == TRUE;
        }
    }
#else
    (void)settings;
    (void)identifier;
#endif
    return false;
}

void set_window_icon(GtkWindow* window, const WindowIcon& icon) {
    // Treats the icon as square RGBA, 4 bytes per pixel, so each row is kWindowIconSize * 4 bytes;
    // the pixbuf points at the icon's bytes rather than copying them.
    const auto pixbuf =
        adopt(gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize,
                                       kWindowIconSize, kWindowIconSize * 4, nullptr, nullptr));
    gtk_window_set_icon(window, pixbuf.get());
}

}  // namespace

MainWindow::MainWindow(const AppContext& app, const WindowSettings& settings,
                       MainWindowOptions options, Plugins plugins, std::function<void()> on_closed)
    : parts_(std::make_unique<Parts>()) {
    Parts& parts = *parts_;
    parts.on_closed = std::move(on_closed);

    // The network process's settings are global and must be in place before the data
    // manager that starts it; the web processes' go with the context.
    const auto pressure = memory_pressure(options.memory);
    if (pressure)
        webkit_website_data_manager_set_memory_pressure_settings(pressure.get());
    const auto data = website_data_manager(options);
    // With limits, the context is built through g_object_new so that memory-pressure-settings is
    // set at construction; otherwise the plain constructor is used.
    parts.context =
        adopt(pressure ? WEBKIT_WEB_CONTEXT(g_object_new(
                             WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                             "memory-pressure-settings", pressure.get(), nullptr))
                       : webkit_web_context_new_with_website_data_manager(data.get()));
    // Registered before the view is created and starts loading, so the start address can be
    // served.
    register_page_scheme(parts.context.get(), app.assets);
    if (options.automation) {
        webkit_web_context_set_automation_allowed(parts.context.get(), TRUE);
        // Parts is the user data, so each session started later is handed this window's view.
        g_signal_connect(parts.context.get(), "automation-started",
                         G_CALLBACK(&Parts::on_automation_started), &parts);
    }

    parts.content = adopt(webkit_user_content_manager_new());
    const auto view_settings = adopt(
        webkit_settings_new_with_settings("enable-javascript", TRUE, "enable-developer-extras",
                                          settings.devtools ? TRUE : FALSE, nullptr));
    // The page draws its one endless motion (the start view's pulse) to suit: on a canvas
    // where only what changed is composited, as styled opacity where the whole window is.
    const bool tracks_damage =
        options.damage_tracking && enable_feature(view_settings.get(), kDamageTrackingFeature);
    parts.view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", parts.context.get(),
                     "user-content-manager", parts.content.get(), "settings", view_settings.get(),
                     "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));

    parts.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(parts.window, settings.title.c_str());
    gtk_window_set_default_size(parts.window, settings.width, settings.height);
    gtk_window_set_resizable(parts.window, settings.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(parts.window, settings.decorations ? TRUE : FALSE);
    gtk_window_set_deletable(parts.window, settings.closable ? TRUE : FALSE);
    if (app.icon)
        set_window_icon(parts.window, *app.icon);
    gtk_container_add(GTK_CONTAINER(parts.window), GTK_WIDGET(parts.view));

    // Created only after the view and window exist, since the bridge is given both.
    parts.bridge =
        std::make_unique<Bridge>(app, parts.window, parts.view, parts.content.get(), settings.label,
                                 std::move(plugins), PageFacts{.tracks_damage = tracks_damage});

    g_signal_connect(parts.view, "decide-policy", G_CALLBACK(&Parts::on_decide_policy), &parts);
    g_signal_connect(parts.view, "create", G_CALLBACK(&Parts::on_create), &parts);
    g_signal_connect(parts.view, "close", G_CALLBACK(&Parts::on_view_close), &parts);
    g_signal_connect(parts.view, "load-changed", G_CALLBACK(&Parts::on_load_changed), &parts);
    // Every handler gets &parts; this holds because parts_ is heap-held and ~Parts destroys the
    // window before its other members go.
    g_signal_connect(parts.window, "destroy", G_CALLBACK(&Parts::on_window_destroy), &parts);

    // Loading starts before the window is shown or presented.
    webkit_web_view_load_uri(parts.view, std::string(kStartUrl).c_str());
    if (settings.visible)
        gtk_widget_show_all(GTK_WIDGET(parts.window));
    if (settings.focused)
        gtk_window_present(parts.window);
}

MainWindow::~MainWindow() = default;

Bridge& MainWindow::bridge() {
    // The bridge is stopped but kept when the window closes, so this reference stays valid until
    // the MainWindow is destroyed.
    return *parts_->bridge;
}

void MainWindow::present() {
    if (!parts_->closed && parts_->window)
        gtk_window_present(parts_->window);
}

void MainWindow::close() {
    if (!parts_->closed && parts_->window)
        gtk_widget_destroy(GTK_WIDGET(parts_->window));
}

}  // namespace dovrel::shell
