#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "shell/app_context.hpp"
#include "shell/bridge.hpp"
#include "shell/main_loop-gtk.hpp"
#include "shell/page_scheme.hpp"
#include "shell/page_scripts.hpp"
#include "shell/startup_trace.hpp"

namespace dovrel::shell {

namespace {

// A call waiting for its answer: the engine's reply handle and the script context in which
// the answer value is made. Both are touched on the main thread only.
class PendingCall {
  public:
    PendingCall(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
    ~PendingCall() {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }

    void answer(const commands::CommandResult& result) const {
        if (result) {
            JSCValue* value = jsc_value_new_string(context_, valid_text(*result).c_str());
            webkit_script_message_reply_return_value(reply_, value);
            g_object_unref(value);
        } else {
            webkit_script_message_reply_return_error_message(reply_,
                                                             valid_text(result.error()).c_str());
        }
    }

  private:
    // The engine takes UTF-8 only; anything else is shown with replacement characters
    // rather than cut off.
    static std::string valid_text(const std::string& text) {
        if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
            return text;
        char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
        std::string out = valid;
        g_free(valid);
        return out;
    }

    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

std::string text_property(JSCValue* object, const char* key, bool& ok) {
    JSCValue* value = jsc_value_object_get_property(object, key);
    std::string out;
    ok = value && jsc_value_is_string(value);
    if (ok) {
        char* text = jsc_value_to_string(value);
        out = text;
        g_free(text);
    }
    if (value)
        g_object_unref(value);
    return out;
}

}  // namespace

struct Bridge::Core {
    // Who is still there to take answers; read and written on the main thread only, shared
    // with the replies so that a late answer finds out that the bridge is gone.
    struct Liveness {
        Core* core = nullptr;
    };

    // Delivers the answer exactly once; a reply dropped without an answer still ends the
    // page's call, so that no promise waits for ever.
    class AnswerOnce {
      public:
        AnswerOnce(std::shared_ptr<Liveness> liveness, std::uint64_t id)
            : liveness_(std::move(liveness)), id_(id) {}
        AnswerOnce(const AnswerOnce&) = delete;
        AnswerOnce& operator=(const AnswerOnce&) = delete;
        ~AnswerOnce() {
            if (!delivered_.exchange(true))
                post(std::unexpected(std::string("the command ended without an answer")));
        }
        void deliver(commands::CommandResult result) {
            if (!delivered_.exchange(true))
                post(std::move(result));
        }

      private:
        void post(commands::CommandResult result) {
            post_to_main_loop([liveness = liveness_, id = id_, result = std::move(result)] {
                if (Core* core = liveness->core)
                    core->finish(id, result);
            });
        }

        std::shared_ptr<Liveness> liveness_;
        std::uint64_t id_;
        std::atomic<bool> delivered_{false};
    };

    Core(const AppContext& app_, GtkWindow* window_, WebKitWebView* view_,
         WebKitUserContentManager* content_, std::string window_label_, Plugins plugins_)
        : app(app_),
          window(window_),
          view(view_),
          content(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content_))),
          window_label(std::move(window_label_)),
          plugins(std::move(plugins_)),
          liveness(std::make_shared<Liveness>(Liveness{this})) {}

    ~Core() {
        liveness->core = nullptr;
        g_object_unref(content);
    }

    static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer data) {
        auto& core = *static_cast<Core*>(data);
        note_startup_milestone("first-call");
        const std::uint64_t id = core.next_id++;
        core.pending.emplace(std::piecewise_construct, std::forward_as_tuple(id),
                             std::forward_as_tuple(reply, jsc_value_get_context(message)));
        core.route(id, message);
        return TRUE;
    }

    commands::Reply reply_for(std::uint64_t id) {
        auto once = std::make_shared<AnswerOnce>(liveness, id);
        return [once](commands::CommandResult result) { once->deliver(std::move(result)); };
    }

    void finish(std::uint64_t id, const commands::CommandResult& result) {
        const auto call = pending.find(id);
        if (call == pending.end())
            return;
        if (!stopped)
            call->second.answer(result);
        pending.erase(call);
    }

    void refuse(std::uint64_t id, std::string text) {
        reply_for(id)(std::unexpected(std::move(text)));
    }

    Caller caller() const {
        const char* uri = webkit_web_view_get_uri(view);
        const std::string url = uri ? uri : "";
        return Caller{.window_label = window_label,
                      .webview_label = window_label,
                      .page = CallerPage{.own = is_own_page_url(url), .url = url}};
    }

    void route(std::uint64_t id, JSCValue* message) {
        if (stopped)
            return refuse(id, "the window is closing");
        bool has_name = false;
        bool has_args = false;
        std::string name;
        std::string args;
        if (jsc_value_is_object(message)) {
            name = text_property(message, "name", has_name);
            args = text_property(message, "args", has_args);
        }
        if (!has_name || !has_args)
            return refuse(id, "invalid call: expected a command name and its arguments");

        const Caller from = caller();
        if (!from.page.own)
            return refuse(id, not_allowed_by_acl(name));
        if (is_plugin_name(name))
            return run_plugin_operation(id, name, args, from, jsc_value_get_context(message));
        if (!dispatch)
            return refuse(id, "the program is still starting");
        dispatch(std::move(name), std::move(args), reply_for(id));
    }

    void run_plugin_operation(std::uint64_t id, const std::string& name, const std::string& args,
                              const Caller& from, JSCContext* context) {
        if (auto granted = decide_access(app.access, name, from); !granted)
            return refuse(id, std::move(granted.error()));
        const PluginOperation* operation = find_operation(name);
        if (operation == nullptr)
            return refuse(id, not_allowed_by_acl(name));
        auto parsed = PluginArgs::parse(context, args, name);
        if (!parsed)
            return refuse(id, std::move(parsed.error()));
        (*operation)(PluginCallContext{app, window, name}, *parsed, reply_for(id));
    }

    const PluginOperation* find_operation(std::string_view name) const {
        const auto parts = split_plugin_name(name);
        if (!parts)
            return nullptr;
        for (const auto& plugin : plugins) {
            if (plugin.name != parts->plugin)
                continue;
            const auto found = plugin.operations.find(parts->operation);
            return found == plugin.operations.end() ? nullptr : &found->second;
        }
        return nullptr;
    }

    const AppContext& app;
    GtkWindow* window;
    WebKitWebView* view;
    WebKitUserContentManager* content;
    std::string window_label;
    Plugins plugins;
    commands::Dispatch dispatch;
    bool stopped = false;
    std::uint64_t next_id = 1;
    std::unordered_map<std::uint64_t, PendingCall> pending;
    std::shared_ptr<Liveness> liveness;
    gulong handler = 0;
};

Bridge::Bridge(const AppContext& app, GtkWindow* window, WebKitWebView* view,
               WebKitUserContentManager* content, std::string window_label, Plugins plugins)
    : core_(std::make_unique<Core>(app, window, view, content, std::move(window_label),
                                   std::move(plugins))) {
    const std::string channel(kBridgeChannel);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(),
                                                                           nullptr);
    const std::string signal = "script-message-with-reply-received::" + channel;
    core_->handler =
        g_signal_connect(content, signal.c_str(), G_CALLBACK(&Core::on_message), core_.get());
    const std::string source = page_start_script();
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

Bridge::~Bridge() {
    g_signal_handler_disconnect(core_->content, core_->handler);
    webkit_user_content_manager_unregister_script_message_handler(
        core_->content, std::string(kBridgeChannel).c_str());
}

void Bridge::accept_commands(commands::Dispatch dispatch) {
    core_->dispatch = std::move(dispatch);
}

void Bridge::stop() {
    core_->stopped = true;
}

}  // namespace dovrel::shell
