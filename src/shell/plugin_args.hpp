#pragma once
// The arguments of one plugin operation: the JSON object the page sent, read through the
// JavaScript engine's own JSON reader. Main thread only (it holds engine values).
//
// Failure texts name the key and the operation, in the form the program's own commands use:
//   "invalid args `KEY` for command `NAME`: command NAME missing required key KEY"
//   "invalid args `KEY` for command `NAME`: expected a string" (a boolean, an object)
// and, for a text that is not a JSON object,
//   "invalid args for command `NAME`: expected an object".

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/glib_ptr.hpp"

namespace dovrel::shell {

class PluginArgs {
  public:
    [[nodiscard]] static std::expected<PluginArgs, std::string> parse(JSCContext* context,
                                                                      std::string_view json,
                                                                      std::string_view name);

    PluginArgs(const PluginArgs& other);
    PluginArgs& operator=(const PluginArgs& other);
    PluginArgs(PluginArgs&& other) noexcept;
    PluginArgs& operator=(PluginArgs&& other) noexcept;
    ~PluginArgs();

    // A key that must hold a text.
    [[nodiscard]] std::expected<std::string, std::string> text(std::string_view key) const;
    // Keys that may be absent or null (both give nullopt).
    [[nodiscard]] std::expected<std::optional<std::string>, std::string> optional_text(
        std::string_view key) const;
    [[nodiscard]] std::expected<std::optional<bool>, std::string> optional_flag(
        std::string_view key) const;
    [[nodiscard]] std::expected<std::optional<PluginArgs>, std::string> optional_object(
        std::string_view key) const;

  private:
    PluginArgs(GlibPtr<JSCValue> object, std::string name);
    // The value under `key`; null when it is absent, undefined or null.
    [[nodiscard]] GlibPtr<JSCValue> property(std::string_view key) const;
    [[nodiscard]] std::string fault(std::string_view key, std::string_view problem) const;

    GlibPtr<JSCValue> object_;
    std::string name_;
};

}  // namespace dovrel::shell
