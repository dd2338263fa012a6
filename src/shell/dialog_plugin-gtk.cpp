/*
 * Implements the dialog plugin's four operations as GTK dialogs that answer the bridge's reply
 * with JSON text. `dialog_plugin` maps "open" to `run_open` and "ask", "confirm" and "message" to
 * `run_box`; each operation captures the optional seam. `run_box` reads the arguments into a
 * `MessageBox` spec, and `show_box` builds a modal message dialog whose "response" signal reaches
 * the reply through an `OpenBox`. `run_open` checks the options, then either shows a native folder
 * chooser that an `OpenChooser` keeps alive until it responds, or, with a seam, posts the scripted
 * folder. Answers are "true"/"false" for ask and confirm, "null" for message and a cancelled
 * chooser, or the folder as a JSON string.
 */
#include <string>
#include <utility>
#include <vector>

#include "model/json_text.hpp"
#include "shell/app_context.hpp"
#include "shell/dialog_plugin.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/main_loop-gtk.hpp"
#include "shell/plugin_args.hpp"

namespace dovrel::shell {

namespace {

// One button of a box: the label it shows and the response GTK emits when it is clicked.
struct Button {
    std::string label;
    GtkResponseType response;
};

// The box to show; the last button is the default and counts as yes, the first counts as no when
// there are two.
struct MessageBox {
    std::string operation;  // ask, confirm, message
    std::string title;
    std::string message;
    std::string kind;             // info, warning, error
    std::vector<Button> buttons;  // left to right
};

// What a closed box answers: the response, or GTK_RESPONSE_DELETE_EVENT and the like when it
// was closed otherwise.
using BoxDone = std::function<void(int response)>;

// Owned by the "response" signal connection and freed by its destroy notify; `answered` keeps
// `done` to one call even if "response" fires again.
struct OpenBox {
    BoxDone done;
    bool answered = false;
};

// A missing `kind` counts as "info"; any other unknown text, e.g. "warn", is refused with an error
// naming the command.
std::expected<GtkMessageType, std::string> message_type(const std::optional<std::string>& kind,
                                                        const PluginCallContext& call) {
    if (!kind || *kind == "info")
        return GTK_MESSAGE_INFO;
    if (*kind == "warning")
        return GTK_MESSAGE_WARNING;
    if (*kind == "error")
        return GTK_MESSAGE_ERROR;
    return std::unexpected("invalid args `kind` for command `" + std::string(call.name) +
                           "`: expected \"info\", \"warning\" or \"error\"");
}

// The primary text as the dialog displays it.
std::string shown_message(GtkWidget* dialog) {
    // Returns the first visible label in the message area, which is taken as the primary text; an
    // empty string if none is found.
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    const auto children = adopt(gtk_container_get_children(GTK_CONTAINER(area)));
    for (GList* child = children.get(); child != nullptr; child = child->next)
        if (GTK_IS_LABEL(child->data) && gtk_widget_get_visible(GTK_WIDGET(child->data)))
            return gtk_label_get_text(GTK_LABEL(child->data));
    return {};
}

// Calls `done` before destroying the dialog, since the `OpenBox` lives only as long as this signal
// connection.
void on_box_response(GtkDialog* dialog, int response, gpointer data) {
    auto& box = *static_cast<OpenBox*>(data);
    if (!box.answered) {
        box.answered = true;
        box.done(response);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_box(GtkWindow* parent, const MessageBox& spec, GtkMessageType type, BoxDone done,
              DialogSeam* seam) {
    // The message goes through "%s" so its text is never read as a format string;
    // `GTK_BUTTONS_NONE` because the buttons are added below with plain labels.
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        type, GTK_BUTTONS_NONE, "%s", spec.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
    for (const auto& button : spec.buttons) {
        // A plain label: no mnemonic underscores, no markup.
        GtkWidget* widget = gtk_button_new_with_label(button.label.c_str());
        // Lets the button become the default, so the default response set below can apply to it.
        gtk_widget_set_can_default(widget, TRUE);
        gtk_widget_show(widget);
        gtk_dialog_add_action_widget(GTK_DIALOG(dialog), widget, button.response);
    }
    // `back()` needs at least one button, which `run_box` always supplies; the default is the
    // positive button.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), spec.buttons.back().response);
    // The `OpenBox` is released into the connection, and the lambda deletes it when the connection
    // is freed.
    auto box = std::make_unique<OpenBox>(OpenBox{std::move(done)});
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_box_response), box.release(),
        [](gpointer data, GClosure*) { std::unique_ptr<OpenBox>(static_cast<OpenBox*>(data)); },
        GConnectFlags{});
    gtk_widget_show(dialog);
    // Without a seam, the user's click ends the box through `on_box_response`.
    if (seam == nullptr)
        return;

    // The test's answer, after the box has been shown and its texts read back as displayed.
    ShownDialog shown;
    shown.dialog = spec.operation;
    shown.title = gtk_window_get_title(GTK_WINDOW(dialog));
    shown.message = shown_message(dialog);
    shown.kind = spec.kind;
    for (const auto& button : spec.buttons) {
        GtkWidget* widget = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), button.response);
        shown.buttons.emplace_back(widget ? gtk_button_get_label(GTK_BUTTON(widget)) : "");
    }
    // Message boxes draw no answer, so they never use up an entry of answers.json.
    SeamAnswer answer = spec.operation == "message" ? SeamAnswer{} : seam->next_answer(false);
    seam->record(shown, answer);
    // A scripted yes picks the last button and anything else the first. For example, with answers
    // [true], "ask" responds with `GTK_RESPONSE_YES` and the reply is "true".
    const int response = spec.operation == "message"  ? spec.buttons.back().response
                         : answer.yes.value_or(false) ? spec.buttons.back().response
                                                      : spec.buttons.front().response;
    // The box is kept until the answer is given, even if its window goes first.
    std::shared_ptr<GtkDialog> held = add_ref(GTK_DIALOG(dialog));
    // Posted at idle priority, so the scripted response is emitted from the main loop after this
    // function has returned, not inside it.
    post_to_main_loop([held, response] { gtk_dialog_response(held.get(), response); },
                      G_PRIORITY_DEFAULT_IDLE);
}

// ask / confirm / message share their reading of the arguments and their box.
void run_box(const std::string& operation, const PluginCallContext& call, const PluginArgs& args,
             commands::Reply reply, const std::shared_ptr<DialogSeam>& seam) {
    // The arguments are read in order, and the first one that fails becomes the reply's error;
    // only `message` is required.
    auto message = args.text("message");
    if (!message)
        return reply(std::unexpected(std::move(message.error())));
    auto title = args.optional_text("title");
    if (!title)
        return reply(std::unexpected(std::move(title.error())));
    auto kind = args.optional_text("kind");
    if (!kind)
        return reply(std::unexpected(std::move(kind.error())));
    // `kind` is checked for every box, including "message".
    auto type = message_type(*kind, call);
    if (!type)
        return reply(std::unexpected(std::move(type.error())));

    const bool ask = operation == "ask";
    const bool confirm = operation == "confirm";
    // "ask" reads the yes/no label keys; "confirm" and "message" read the ok/cancel keys, and
    // "message" uses only the ok label.
    const char* yes_key = ask ? "yesButtonLabel" : "okButtonLabel";
    const char* no_key = ask ? "noButtonLabel" : "cancelButtonLabel";
    auto yes = args.optional_text(yes_key);
    if (!yes)
        return reply(std::unexpected(std::move(yes.error())));
    std::optional<std::string> no;
    if (ask || confirm) {
        auto given = args.optional_text(no_key);
        if (!given)
            return reply(std::unexpected(std::move(given.error())));
        no = std::move(*given);
    }

    // A missing title falls back to the product name from the program's config.
    MessageBox spec{.operation = operation,
                    .title = title->value_or(call.app.config.product_name),
                    .message = std::move(*message),
                    .kind = kind->value_or("info"),
                    .buttons = {}};
    // The negative button comes first and the positive one last, which `show_box` relies on for
    // the default and for scripted answers.
    if (ask)
        spec.buttons = {{no.value_or("No"), GTK_RESPONSE_NO},
                        {yes->value_or("Yes"), GTK_RESPONSE_YES}};
    else if (confirm)
        spec.buttons = {{no.value_or("Cancel"), GTK_RESPONSE_CANCEL},
                        {yes->value_or("Ok"), GTK_RESPONSE_OK}};
    else
        spec.buttons = {{yes->value_or("Ok"), GTK_RESPONSE_OK}};

    // For ask and confirm, only `GTK_RESPONSE_YES` or `GTK_RESPONSE_OK` gives "true". Any other
    // response, such as a close by the window manager (`GTK_RESPONSE_DELETE_EVENT`), gives
    // "false". Message always replies "null".
    const bool answers_flag = ask || confirm;
    show_box(
        call.window, spec, *type,
        [reply = std::move(reply), answers_flag](int response) {
            if (!answers_flag)
                return reply(std::string("null"));
            const bool yes = response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK;
            reply(std::string(yes ? "true" : "false"));
        },
        seam.get());
}

// The folder the user chose as the answer's JSON, or null.
commands::CommandResult folder_answer(const std::optional<std::string>& folder) {
    // A cancel answers "null". A path that is not UTF-8 is refused because it cannot be a JSON
    // string; any other path is written escaped.
    if (!folder)
        return std::string("null");
    if (!g_utf8_validate(folder->data(), static_cast<gssize>(folder->size()), nullptr))
        return std::unexpected(std::string("the chosen folder's path is not valid UTF-8"));
    std::string out;
    model::write_json_string(*folder, out);
    return out;
}

// A chooser on screen: the reference that keeps it until it answers, and whom it answers.
struct OpenChooser {
    GlibPtr<GtkFileChooserNative> chooser;
    commands::Reply reply;
};

void on_chooser_response(GtkNativeDialog* dialog, int response, gpointer data) {
    // Takes back ownership of the `OpenChooser`, so its chooser reference and reply are released
    // when the handler returns. Only `GTK_RESPONSE_ACCEPT` with a filename yields a folder.
    std::unique_ptr<OpenChooser> open(static_cast<OpenChooser*>(data));
    std::optional<std::string> folder;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (const auto name = adopt(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))))
            folder = name.get();
    }
    open->reply(folder_answer(folder));
}

void run_open(const PluginCallContext& call, const PluginArgs& args, commands::Reply reply,
              const std::shared_ptr<DialogSeam>& seam) {
    // When `options` is left out, `directory` stays unset, so the check below refuses the call.
    auto options = args.optional_object("options");
    if (!options)
        return reply(std::unexpected(std::move(options.error())));
    std::optional<bool> directory;
    std::optional<bool> multiple;
    std::optional<std::string> title;
    if (*options) {
        const PluginArgs& given = **options;
        auto d = given.optional_flag("directory");
        if (!d)
            return reply(std::unexpected(std::move(d.error())));
        auto m = given.optional_flag("multiple");
        if (!m)
            return reply(std::unexpected(std::move(m.error())));
        auto t = given.optional_text("title");
        if (!t)
            return reply(std::unexpected(std::move(t.error())));
        directory = *d;
        multiple = *m;
        title = std::move(*t);
    }
    // {directory: true} passes, with `multiple` counting as false; {directory: true, multiple:
    // true} and a missing `directory` are refused.
    if (!directory.value_or(false) || multiple.value_or(false))
        return reply(std::unexpected(
            std::string("the chooser picks one folder only: options.directory must be true and "
                        "options.multiple false")));

    const std::string shown_title = title.value_or("Choose a folder");
    // With a seam, no chooser is created. The scripted folder, or `nullopt` for a cancel, is
    // replied from the main loop later, as a real chooser would answer.
    if (seam) {
        SeamAnswer answer = seam->next_answer(true);
        ShownDialog shown;
        shown.dialog = "open";
        shown.title = shown_title;
        shown.directory = directory.value_or(false);
        shown.multiple = multiple.value_or(false);
        seam->record(shown, answer);
        post_to_main_loop(
            [folder = answer.folder, reply = std::move(reply)] { reply(folder_answer(folder)); },
            G_PRIORITY_DEFAULT_IDLE);
        return;
    }

    // `adopt` takes the reference from creation. The native chooser is not a widget, so
    // `OpenChooser` keeps this reference until the response.
    auto chooser = adopt(gtk_file_chooser_native_new(
        shown_title.c_str(), call.window, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
    GtkFileChooserNative* shown = chooser.get();
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(shown), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(shown), FALSE);
    auto open = std::make_unique<OpenChooser>(OpenChooser{std::move(chooser), std::move(reply)});
    // The `OpenChooser` is released into the handler's data and freed by `on_chooser_response`.
    g_signal_connect(shown, "response", G_CALLBACK(on_chooser_response), open.release());
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(shown));
}

}  // namespace

// Each operation holds its own copy of the seam pointer; the box operations also keep their
// operation name as a string.
Plugin dialog_plugin(std::shared_ptr<DialogSeam> seam) {
    Plugin plugin{.name = "dialog", .operations = {}};
    plugin.operations.emplace(
        "open", [seam](const PluginCallContext& call, const PluginArgs& args,
                       commands::Reply reply) { run_open(call, args, std::move(reply), seam); });
    for (const char* operation : {"ask", "confirm", "message"})
        plugin.operations.emplace(operation, [seam, operation = std::string(operation)](
                                                 const PluginCallContext& call,
                                                 const PluginArgs& args, commands::Reply reply) {
            run_box(operation, call, args, std::move(reply), seam);
        });
    return plugin;
}

}  // namespace dovrel::shell
