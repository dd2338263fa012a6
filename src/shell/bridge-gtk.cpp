/*
 * Connects the page's script messages to the shell. Each message on the bridge channel gets an id
 * and a PendingCall that holds the engine's reply handle. route then refuses the call, runs a
 * plugin operation or hands it to the dispatcher. Every answer, from any thread, is posted back to
 * the main loop and completed by finish. A shared Liveness record drops answers that arrive after
 * the Core is gone, and stop() silences answers without dropping the bookkeeping.
 */
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include "shell/app_context.hpp"
#include "shell/bridge.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/main_loop-gtk.hpp"
#include "shell/page_scheme.hpp"
#include "shell/page_scripts.hpp"
#include "shell/plugin_args.hpp"
#include "shell/routing.hpp"
#include "shell/startup_trace.hpp"

namespace dovrel::shell {

namespace {

// A call waiting for its answer: the engine's reply handle and the script context in which
// the answer value is made. Both are touched on the main thread only.
class PendingCall {
  public:
    // Both handles take a reference, so the reply and the context stay alive after the signal
    // handler returns, until the call is finished.
    PendingCall(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(add_ref(reply)), context_(add_ref(context)) {}

    void answer(const commands::CommandResult& result) const {
        if (result) {
            const auto value =
                adopt(jsc_value_new_string(context_.get(), valid_text(*result).c_str()));
            webkit_script_message_reply_return_value(reply_.get(), value.get());
        } else {
            webkit_script_message_reply_return_error_message(reply_.get(),
                                                             valid_text(result.error()).c_str());
        }
    }

  private:
    // The engine takes UTF-8 only; anything else is shown with replacement characters
    // rather than cut off.
    static std::string valid_text(const std::string& text) {
        if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
            return text;
        return take_text(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    }

    GlibPtr<WebKitScriptMessageReply> reply_;
    GlibPtr<JSCContext> context_;
};

// The member `key` of the page's message when it is a text.
std::optional<std::string> text_property(JSCValue* object, const char* key) {
    const auto value = adopt(jsc_value_object_get_property(object, key));
    if (!value || !jsc_value_is_string(value.get()))
        return std::nullopt;
    return take_text(jsc_value_to_string(value.get()));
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
            // The atomic exchange lets exactly one of deliver and the destructor post, whichever
            // thread sets the flag first; every later attempt does nothing.
            if (!delivered_.exchange(true))
                post(std::move(result));
        }

      private:
        void post(commands::CommandResult result) {
            // The answer always travels through the main loop because PendingCall may be touched
            // there only. The copied Liveness shows whether the Core still exists when the task
            // runs.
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
          content(add_ref(content_)),
          window_label(std::move(window_label_)),
          plugins(std::move(plugins_)),
          liveness(std::make_shared<Liveness>(Liveness{this})) {}

    // Clearing the pointer turns every answer still queued on the main loop into a no-op.
    ~Core() { liveness->core = nullptr; }

    static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer data) {
        auto& core = *static_cast<Core*>(data);
        note_startup_milestone("first-call");
        // Ids start at 1 and only grow, so a finished call's id is not given to a new call.
        const std::uint64_t id = core.next_id++;
        core.pending.emplace(std::piecewise_construct, std::forward_as_tuple(id),
                             std::forward_as_tuple(reply, jsc_value_get_context(message)));
        core.route(id, message);
        // TRUE tells the engine that this handler took the message and will answer later through
        // the reply, which PendingCall holds.
        return TRUE;
    }

    commands::Reply reply_for(std::uint64_t id) {
        // The Reply may be copied freely; all copies share one AnswerOnce and so one delivered
        // flag.
        auto once = std::make_shared<AnswerOnce>(liveness, id);
        return [once](commands::CommandResult result) { once->deliver(std::move(result)); };
    }

    void finish(std::uint64_t id, const commands::CommandResult& result) {
        const auto call = pending.find(id);
        // An unknown id means the call was already finished. After stop() the answer is discarded,
        // but the entry is still erased, which releases the reply handle.
        if (call == pending.end())
            return;
        if (!stopped)
            call->second.answer(result);
        pending.erase(call);
    }

    void refuse(std::uint64_t id, std::string text) {
        // A refusal takes the same posted path as any answer, so it arrives on a later main-loop
        // turn through finish.
        reply_for(id)(std::unexpected(std::move(text)));
    }

    Caller caller() const {
        const char* uri = webkit_web_view_get_uri(view);
        const std::string url = uri ? uri : "";
        // One web view per window, so the window label serves as both labels. A view with no URI
        // yet reports an empty URL.
        return Caller{.window_label = window_label,
                      .webview_label = window_label,
                      .page = CallerPage{.own = is_own_page_url(url), .url = url}};
    }

    void route(std::uint64_t id, JSCValue* message) {
        CallMessage call;
        if (jsc_value_is_object(message)) {
            call.name = text_property(message, "name");
            call.args = text_property(message, "args");
        }
        const Caller from = caller();
        // accepts_commands stays false until accept_commands supplies a dispatcher. A message that
        // is not an object reaches route with name and args unset.
        const Route decided = shell::route(
            call, from, BridgeReadiness{.stopped = stopped, .accepts_commands = bool(dispatch)},
            app.access, plugins);
        if (const auto* refused = std::get_if<Refused>(&decided))
            return refuse(id, refused->text);
        if (const auto* plugin = std::get_if<ToPlugin>(&decided))
            return run_plugin_operation(id, *plugin->operation, *call.name, *call.args,
                                        jsc_value_get_context(message));
        dispatch(std::move(*call.name), std::move(*call.args), reply_for(id));
    }

    void run_plugin_operation(std::uint64_t id, const PluginOperation& operation,
                              const std::string& name, const std::string& args,
                              JSCContext* context) {
        // Arguments are parsed in the message's own script context. On a parse failure the
        // parser's text is the refusal and the operation never runs.
        auto parsed = PluginArgs::parse(context, args, name);
        if (!parsed)
            return refuse(id, std::move(parsed.error()));
        operation(PluginCallContext{app, window, name}, *parsed, reply_for(id));
    }

    const AppContext& app;
    GtkWindow* window;
    WebKitWebView* view;
    GlibPtr<WebKitUserContentManager> content;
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
               WebKitUserContentManager* content, std::string window_label, Plugins plugins,
               PageFacts facts)
    : core_(std::make_unique<Core>(app, window, view, content, std::move(window_label),
                                   std::move(plugins))) {
    const std::string channel(kBridgeChannel);
    // nullptr registers the handler in the default script world, and the detailed signal name
    // below matches this channel only.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(),
                                                                           nullptr);
    const std::string signal = "script-message-with-reply-received::" + channel;
    core_->handler =
        g_signal_connect(content, signal.c_str(), G_CALLBACK(&Core::on_message), core_.get());
    // Injected into the top frame at document start, so the bridge exists before the page's own
    // scripts run.
    const std::string source = page_start_script(facts);
    const auto script = adopt(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
}

// The Core is destroyed after this body as a member; its destructor clears liveness, so answers
// still queued go nowhere.
Bridge::~Bridge() {
    g_signal_handler_disconnect(core_->content.get(), core_->handler);
    webkit_user_content_manager_unregister_script_message_handler(
        core_->content.get(), std::string(kBridgeChannel).c_str());
}

void Bridge::accept_commands(commands::Dispatch dispatch) {
    core_->dispatch = std::move(dispatch);
}

// Only sets a flag: route receives stopped for every later call, and finish drops answers to calls
// in flight.
void Bridge::stop() {
    core_->stopped = true;
}

}  // namespace dovrel::shell
