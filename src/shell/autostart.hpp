#pragma once
// Start at login: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<name>.desktop (or
// $HOME/.config/autostart/... when XDG_CONFIG_HOME is unset, empty or relative), whose Exec
// line runs this program with the launch arguments.
//
// The entry is written under a temporary name in the same folder and renamed into place, so
// a reader never sees half an entry. Pure text functions are thread-safe; the file
// functions may run on any thread but are not serialised against each other.
// Failure texts: the system's, as util::os_error_text gives it ("Permission denied (os error
// 13)"), or "could not find the configuration folder: HOME is not set" when neither
// variable gives an absolute folder.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dovrel::shell {

struct AutostartEnvironment {
    std::optional<std::string> xdg_config_home;
    std::optional<std::string> home;
};

// Reads XDG_CONFIG_HOME and HOME; call it from the start-up thread.
[[nodiscard]] AutostartEnvironment process_autostart_environment();

[[nodiscard]] std::expected<std::filesystem::path, std::string> autostart_entry_path(
    const AutostartEnvironment& environment, std::string_view entry_name);

// One argument of an Exec line: bare when it holds none of the characters that the desktop
// entry format reserves, else between double quotes with ", `, $ and \ escaped by a
// backslash; "%" is always doubled, since it starts a field code. The result is the value
// as a desktop entry reader sees it after it has undone the key file's own escapes.
[[nodiscard]] std::string exec_argument(std::string_view argument);

// The whole entry: [Desktop Entry] with Type, Name, Exec (the program, always quoted, then
// the arguments) and the flags that keep a login start quiet. The Exec value is written with
// the key file's escapes (\\, \n, \t, \r).
[[nodiscard]] std::string autostart_entry_text(std::string_view application_name,
                                               std::string_view program,
                                               std::span<const std::string> arguments);

// True when an entry is present at `entry`.
[[nodiscard]] std::expected<bool, std::string> autostart_is_enabled(
    const std::filesystem::path& entry);
// Writes `text` to `entry`, creating the autostart folder when missing; replaces an entry
// that is there.
[[nodiscard]] std::expected<void, std::string> enable_autostart(const std::filesystem::path& entry,
                                                                std::string_view text);
// Removes the entry; succeeds when there is none.
[[nodiscard]] std::expected<void, std::string> disable_autostart(
    const std::filesystem::path& entry);

// The absolute path of the running program (/proc/self/exe).
[[nodiscard]] std::expected<std::string, std::string> current_program_path();

}  // namespace dovrel::shell
