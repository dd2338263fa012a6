#include <jsc/jsc.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "shell/dialog_seam.hpp"

namespace dovrel::shell {

namespace {

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void set_text(JSCValue* object, const char* key, const std::string& text) {
    JSCContext* context = jsc_value_get_context(object);
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    jsc_value_object_set_property(object, key, value);
    g_object_unref(value);
}

void set_flag(JSCValue* object, const char* key, bool flag) {
    JSCValue* value = jsc_value_new_boolean(jsc_value_get_context(object), flag);
    jsc_value_object_set_property(object, key, value);
    g_object_unref(value);
}

void set_null(JSCValue* object, const char* key) {
    JSCValue* value = jsc_value_new_null(jsc_value_get_context(object));
    jsc_value_object_set_property(object, key, value);
    g_object_unref(value);
}

}  // namespace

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

SeamAnswer DialogSeam::next_answer(bool wants_folder) {
    SeamAnswer answer;
    JSCContext* context = jsc_context_new();
    const std::string text = read_whole(folder_ + "/answers.json");
    JSCValue* answers = text.empty() ? nullptr : jsc_value_new_from_json(context, text.c_str());
    if (answers && jsc_value_is_array(answers)) {
        JSCValue* length = jsc_value_object_get_property(answers, "length");
        const auto count = static_cast<std::size_t>(jsc_value_to_int32(length));
        g_object_unref(length);
        if (taken_ < count) {
            JSCValue* value =
                jsc_value_object_get_property_at_index(answers, static_cast<guint>(taken_));
            ++taken_;
            answer.scripted = true;
            if (wants_folder) {
                if (jsc_value_is_string(value)) {
                    char* path = jsc_value_to_string(value);
                    answer.folder = path;
                    g_free(path);
                }
            } else {
                answer.yes = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
            }
            g_object_unref(value);
        }
    }
    if (!wants_folder && !answer.yes)
        answer.yes = false;
    if (answers)
        g_object_unref(answers);
    g_object_unref(context);
    return answer;
}

void DialogSeam::record(const ShownDialog& shown, const SeamAnswer& answer) {
    JSCContext* context = jsc_context_new();
    JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
    set_text(object, "dialog", shown.dialog);
    set_text(object, "title", shown.title);
    if (shown.dialog != "open") {
        set_text(object, "message", shown.message);
        set_text(object, "kind", shown.kind);
        GPtrArray* labels = g_ptr_array_new_with_free_func(g_object_unref);
        for (const auto& label : shown.buttons)
            g_ptr_array_add(labels, jsc_value_new_string(context, label.c_str()));
        JSCValue* buttons = jsc_value_new_array_from_garray(context, labels);
        jsc_value_object_set_property(object, "buttons", buttons);
        g_object_unref(buttons);
        g_ptr_array_unref(labels);
    } else {
        set_flag(object, "directory", shown.directory.value_or(false));
        set_flag(object, "multiple", shown.multiple.value_or(false));
    }
    set_flag(object, "scripted", answer.scripted);
    if (answer.yes)
        set_flag(object, "answer", *answer.yes);
    else if (answer.folder)
        set_text(object, "answer", *answer.folder);
    else
        set_null(object, "answer");
    char* json = jsc_value_to_json(object, 0);
    std::ofstream(folder_ + "/shown.jsonl", std::ios::app | std::ios::binary) << json << "\n";
    g_free(json);
    g_object_unref(object);
    g_object_unref(context);
}

}  // namespace dovrel::shell
