#include <utility>

#include "shell/plugin_args.hpp"

namespace dovrel::shell {

namespace {

// An owned reference to an engine value, released at the end of the scope.
struct ValueRef {
    JSCValue* value = nullptr;
    explicit ValueRef(JSCValue* v) : value(v) {}
    ValueRef(const ValueRef&) = delete;
    ValueRef& operator=(const ValueRef&) = delete;
    ~ValueRef() {
        if (value)
            g_object_unref(value);
    }
};

bool is_plain_object(JSCValue* value) {
    return value && jsc_value_is_object(value) && !jsc_value_is_array(value) &&
           !jsc_value_is_null(value);
}

std::string owned_text(char* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

}  // namespace

PluginArgs::PluginArgs(JSCValue* object, std::string name)
    : object_(object), name_(std::move(name)) {}

PluginArgs::PluginArgs(const PluginArgs& other)
    : object_(other.object_ ? JSC_VALUE(g_object_ref(other.object_)) : nullptr),
      name_(other.name_) {}

PluginArgs& PluginArgs::operator=(const PluginArgs& other) {
    if (this != &other) {
        PluginArgs copy(other);
        *this = std::move(copy);
    }
    return *this;
}

PluginArgs::PluginArgs(PluginArgs&& other) noexcept
    : object_(std::exchange(other.object_, nullptr)), name_(std::move(other.name_)) {}

PluginArgs& PluginArgs::operator=(PluginArgs&& other) noexcept {
    if (this != &other) {
        if (object_)
            g_object_unref(object_);
        object_ = std::exchange(other.object_, nullptr);
        name_ = std::move(other.name_);
    }
    return *this;
}

PluginArgs::~PluginArgs() {
    if (object_)
        g_object_unref(object_);
}

std::expected<PluginArgs, std::string> PluginArgs::parse(JSCContext* context, std::string_view json,
                                                         std::string_view name) {
    const std::string text(json);
    JSCValue* value = jsc_value_new_from_json(context, text.c_str());
    // A text that is not JSON leaves an exception in the context; it is ours to clear.
    jsc_context_clear_exception(context);
    if (!is_plain_object(value)) {
        if (value)
            g_object_unref(value);
        return std::unexpected("invalid args for command `" + std::string(name) +
                               "`: expected an object");
    }
    return PluginArgs(value, std::string(name));
}

std::string PluginArgs::fault(std::string_view key, std::string_view problem) const {
    return "invalid args `" + std::string(key) + "` for command `" + name_ +
           "`: " + std::string(problem);
}

std::expected<std::string, std::string> PluginArgs::text(std::string_view key) const {
    auto value = optional_text(key);
    if (!value)
        return std::unexpected(std::move(value.error()));
    if (!*value)
        return std::unexpected(
            fault(key, "command " + name_ + " missing required key " + std::string(key)));
    return std::move(**value);
}

std::expected<std::optional<std::string>, std::string> PluginArgs::optional_text(
    std::string_view key) const {
    const ValueRef value(jsc_value_object_get_property(object_, std::string(key).c_str()));
    if (!value.value || jsc_value_is_undefined(value.value) || jsc_value_is_null(value.value))
        return std::nullopt;
    if (!jsc_value_is_string(value.value))
        return std::unexpected(fault(key, "expected a string"));
    return owned_text(jsc_value_to_string(value.value));
}

std::expected<std::optional<bool>, std::string> PluginArgs::optional_flag(
    std::string_view key) const {
    const ValueRef value(jsc_value_object_get_property(object_, std::string(key).c_str()));
    if (!value.value || jsc_value_is_undefined(value.value) || jsc_value_is_null(value.value))
        return std::nullopt;
    if (!jsc_value_is_boolean(value.value))
        return std::unexpected(fault(key, "expected a boolean"));
    return jsc_value_to_boolean(value.value) != FALSE;
}

std::expected<std::optional<PluginArgs>, std::string> PluginArgs::optional_object(
    std::string_view key) const {
    JSCValue* value = jsc_value_object_get_property(object_, std::string(key).c_str());
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) {
        if (value)
            g_object_unref(value);
        return std::nullopt;
    }
    if (!is_plain_object(value)) {
        g_object_unref(value);
        return std::unexpected(fault(key, "expected an object"));
    }
    return PluginArgs(value, name_);
}

}  // namespace dovrel::shell
