/*
 * Wraps one JavaScriptCore object value holding a plugin call's arguments, and keeps the operation
 * name for error texts. parse turns the JSON text into a value and accepts only a plain object.
 * Each reader goes through property, which maps absent, undefined and null to an empty pointer,
 * then checks the JavaScript type and returns either the value or a fault text. Copies share the
 * same engine value by taking another reference.
 */
#include <utility>

#include "shell/glib_ptr.hpp"
#include "shell/plugin_args.hpp"

namespace dovrel::shell {

namespace {

// Arrays and null are objects to the engine too, so both are excluded; an empty pointer, as from
// JSON that did not parse, also gives false.
bool is_plain_object(JSCValue* value) {
    return value && jsc_value_is_object(value) && !jsc_value_is_array(value) &&
           !jsc_value_is_null(value);
}

}  // namespace

PluginArgs::PluginArgs(GlibPtr<JSCValue> object, std::string name)
    : object_(std::move(object)), name_(std::move(name)) {}

// The copy takes its own reference on the same engine value instead of duplicating the object.
PluginArgs::PluginArgs(const PluginArgs& other)
    : object_(add_ref(other.object_.get())), name_(other.name_) {}

PluginArgs& PluginArgs::operator=(const PluginArgs& other) {
    if (this != &other) {
        object_ = add_ref(other.object_.get());
        name_ = other.name_;
    }
    return *this;
}

PluginArgs::PluginArgs(PluginArgs&& other) noexcept = default;
PluginArgs& PluginArgs::operator=(PluginArgs&& other) noexcept = default;
PluginArgs::~PluginArgs() = default;

std::expected<PluginArgs, std::string> PluginArgs::parse(JSCContext* context, std::string_view json,
                                                         std::string_view name) {
    const std::string text(json);
    auto value = adopt(jsc_value_new_from_json(context, text.c_str()));
    // A text that is not JSON leaves an exception in the context; it is ours to clear.
    jsc_context_clear_exception(context);
    // Example: "[1]", "null" or "42" are refused with "invalid args for command `NAME`: expected
    // an object".
    if (!is_plain_object(value.get()))
        return std::unexpected("invalid args for command `" + std::string(name) +
                               "`: expected an object");
    return PluginArgs(std::move(value), std::string(name));
}

GlibPtr<JSCValue> PluginArgs::property(std::string_view key) const {
    auto value = adopt(jsc_value_object_get_property(object_.get(), std::string(key).c_str()));
    // Undefined and null both become an empty pointer, so every reader treats them as absent.
    if (value && (jsc_value_is_undefined(value.get()) || jsc_value_is_null(value.get())))
        value.reset();
    return value;
}

std::string PluginArgs::fault(std::string_view key, std::string_view problem) const {
    return "invalid args `" + std::string(key) + "` for command `" + name_ +
           "`: " + std::string(problem);
}

std::expected<std::string, std::string> PluginArgs::text(std::string_view key) const {
    auto value = optional_text(key);
    if (!value)
        return std::unexpected(std::move(value.error()));
    // A present but empty optional means the key was absent or null. For key "url" of
    // "plugin:opener|open_url" the text is "invalid args `url` for command
    // `plugin:opener|open_url`: command plugin:opener|open_url missing required key url".
    if (!*value)
        return std::unexpected(
            fault(key, "command " + name_ + " missing required key " + std::string(key)));
    return std::move(**value);
}

std::expected<std::optional<std::string>, std::string> PluginArgs::optional_text(
    std::string_view key) const {
    const auto value = property(key);
    if (!value)
        return std::nullopt;
    // No conversion is made: a number under a text key is a fault, not its string form.
    if (!jsc_value_is_string(value.get()))
        return std::unexpected(fault(key, "expected a string"));
    return take_text(jsc_value_to_string(value.get()));
}

std::expected<std::optional<bool>, std::string> PluginArgs::optional_flag(
    std::string_view key) const {
    const auto value = property(key);
    if (!value)
        return std::nullopt;
    if (!jsc_value_is_boolean(value.get()))
        return std::unexpected(fault(key, "expected a boolean"));
    // Comparing with FALSE turns the gboolean into a bool.
    return jsc_value_to_boolean(value.get()) != FALSE;
}

std::expected<std::optional<PluginArgs>, std::string> PluginArgs::optional_object(
    std::string_view key) const {
    auto value = property(key);
    if (!value)
        return std::nullopt;
    if (!is_plain_object(value.get()))
        return std::unexpected(fault(key, "expected an object"));
    // The nested object keeps this operation's name, so its faults name the same command.
    return PluginArgs(std::move(value), name_);
}

}  // namespace dovrel::shell
