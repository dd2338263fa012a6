/*
 * Backs the dialog seam with two files, using JavaScriptCore values to parse and produce JSON;
 * each call makes its own JSC context. `next_answer` rereads answers.json on every call, and
 * `taken_` carries how many answers were already used between calls. `record` builds one object
 * per dialog and appends it as a line of shown.jsonl.
 */
#include <jsc/jsc.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "shell/dialog_seam.hpp"
#include "shell/glib_ptr.hpp"

namespace dovrel::shell {

namespace {

// A missing or unreadable file yields an empty string, which `next_answer` treats as no answers.
std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes ownership of `value` and releases its reference after the property is set.
void set_value(JSCValue* object, const char* key, GlibPtr<JSCValue> value) {
    jsc_value_object_set_property(object, key, value.get());
}

void set_text(JSCValue* object, const char* key, const std::string& text) {
    set_value(object, key,
              adopt(jsc_value_new_string(jsc_value_get_context(object), text.c_str())));
}

void set_flag(JSCValue* object, const char* key, bool flag) {
    set_value(object, key, adopt(jsc_value_new_boolean(jsc_value_get_context(object), flag)));
}

void set_null(JSCValue* object, const char* key) {
    set_value(object, key, adopt(jsc_value_new_null(jsc_value_get_context(object))));
}

}  // namespace

// Non-null only in a build defining `DOVREL_AUTOMATION`, with `automation` true and
// `DOVREL_DIALOG_SEAM` set and non-empty.
std::shared_ptr<DialogSeam> DialogSeam::from_environment(bool automation) {
#if defined(DOVREL_AUTOMATION)
    const char* folder = std::getenv("DOVREL_DIALOG_SEAM");
    if (automation && folder != nullptr && *folder != '\0')
        return std::make_shared<DialogSeam>(folder);
#else
    (void)automation;
#endif
    return nullptr;
}

// `taken_` indexes the next answer even though the file is reread each time. For example, with
// [true, "/x"], an "ask" takes index 0 (yes) and then an "open" takes index 1 (folder "/x"). An
// answer of the wrong type is still used up: it becomes no for ask/confirm and a cancel for open.
SeamAnswer DialogSeam::next_answer(bool wants_folder) {
    SeamAnswer answer;
    const auto context = adopt(jsc_context_new());
    const std::string text = read_whole(folder_ + "/answers.json");
    const auto answers =
        adopt(text.empty() ? nullptr : jsc_value_new_from_json(context.get(), text.c_str()));
    if (answers && jsc_value_is_array(answers.get())) {
        const auto length = adopt(jsc_value_object_get_property(answers.get(), "length"));
        const auto count = static_cast<std::size_t>(jsc_value_to_int32(length.get()));
        if (taken_ < count) {
            const auto value = adopt(
                jsc_value_object_get_property_at_index(answers.get(), static_cast<guint>(taken_)));
            ++taken_;
            answer.scripted = true;
            if (wants_folder) {
                if (jsc_value_is_string(value.get()))
                    answer.folder = take_text(jsc_value_to_string(value.get()));
            } else {
                answer.yes = jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
            }
        }
    }
    // Ask/confirm with no answer left gets false, so its record shows false rather than null.
    if (!wants_folder && !answer.yes)
        answer.yes = false;
    return answer;
}

void DialogSeam::record(const ShownDialog& shown, const SeamAnswer& answer) {
    const auto context = adopt(jsc_context_new());
    const auto owned_object = adopt(jsc_value_new_object(context.get(), nullptr, nullptr));
    JSCValue* object = owned_object.get();
    set_text(object, "dialog", shown.dialog);
    set_text(object, "title", shown.title);
    if (shown.dialog != "open") {
        set_text(object, "message", shown.message);
        set_text(object, "kind", shown.kind);
        // The array owns its elements and releases them with itself.
        const auto labels = adopt(g_ptr_array_new_with_free_func(g_object_unref));
        for (const auto& label : shown.buttons)
            g_ptr_array_add(labels.get(), jsc_value_new_string(context.get(), label.c_str()));
        set_value(object, "buttons",
                  adopt(jsc_value_new_array_from_garray(context.get(), labels.get())));
    } else {
        set_flag(object, "directory", shown.directory.value_or(false));
        set_flag(object, "multiple", shown.multiple.value_or(false));
    }
    set_flag(object, "scripted", answer.scripted);
    // "answer" holds a boolean for ask/confirm, a path for a chosen folder, and null for a message
    // or a cancelled picker.
    if (answer.yes)
        set_flag(object, "answer", *answer.yes);
    else if (answer.folder)
        set_text(object, "answer", *answer.folder);
    else
        set_null(object, "answer");
    const std::string json = take_text(jsc_value_to_json(object, 0));
    // The stream is opened in append mode for each record, so one line is added per dialog.
    std::ofstream(folder_ + "/shown.jsonl", std::ios::app | std::ios::binary) << json << "\n";
}

}  // namespace dovrel::shell
