/*
 * Manages the login-start desktop entry. It finds the autostart folder from the environment and
 * builds the entry text with two layers of escaping: Exec quoting first, then the key file's own
 * escapes. It writes, tests or removes the file with plain system calls. Writing fills a temporary
 * file in the same folder, makes it readable, syncs and closes it, then renames it into place. The
 * temporary file is removed on any failure.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "shell/autostart.hpp"
#include "util/environment.hpp"
#include "util/os_error.hpp"
#include "util/unique_fd.hpp"

namespace dovrel::shell {

namespace fs = std::filesystem;

namespace {

// Only a non-empty absolute path counts, so a relative XDG_CONFIG_HOME falls back to HOME.
bool usable_base(const std::optional<std::string>& value) {
    return value && !value->empty() && value->front() == '/';
}

// The key file's own escapes for a string value.
std::string key_file_value(std::string_view value) {
    std::string out;
    for (const char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// write may take only part of the text, so the loop resumes after the written bytes. An
// interrupted call (EINTR) is retried instead of failing.
std::expected<void, std::string> write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(util::os_error_text(errno));
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

AutostartEnvironment process_autostart_environment() {
    return {util::environment_value("XDG_CONFIG_HOME"), util::environment_value("HOME")};
}

std::expected<fs::path, std::string> autostart_entry_path(const AutostartEnvironment& environment,
                                                          std::string_view entry_name) {
    fs::path base;
    if (usable_base(environment.xdg_config_home))
        base = *environment.xdg_config_home;
    else if (usable_base(environment.home))
        base = fs::path(*environment.home) / ".config";
    else
        return std::unexpected("could not find the configuration folder: HOME is not set");
    return base / "autostart" / (std::string(entry_name) + ".desktop");
}

// Examples: a b becomes "a b" in quotes; 50% stays bare as 50%%; an empty argument becomes "" so
// that it still counts as an argument.
std::string exec_argument(std::string_view argument) {
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    const bool needs_quotes =
        argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
    std::string out;
    if (needs_quotes)
        out += '"';
    for (const char c : argument) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += '\\';
        out += c;
    }
    if (needs_quotes)
        out += '"';
    return out;
}

std::string autostart_entry_text(std::string_view application_name, std::string_view program,
                                 std::span<const std::string> arguments) {
    // The program is quoted even when it needs no quotes, so that the line reads the same
    // for every path.
    std::string exec = exec_argument(program);
    // exec_argument never returns an empty text, since an empty argument becomes "", so front() is
    // valid; a result that starts with a quote is already quoted.
    if (exec.front() != '"')
        exec = "\"" + exec + "\"";
    for (const auto& argument : arguments)
        exec += " " + exec_argument(argument);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=" +
           key_file_value(application_name) +
           "\n"
           "Exec=" +
           key_file_value(exec) +
           "\n"
           "Terminal=false\n"
           "StartupNotify=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::expected<bool, std::string> autostart_is_enabled(const fs::path& entry) {
    struct stat status {};
    // lstat does not follow links, so a link whose target is missing still counts as an entry
    // present.
    if (::lstat(entry.c_str(), &status) == 0)
        return true;
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    return std::unexpected(util::os_error_text(errno));
}

std::expected<void, std::string> enable_autostart(const fs::path& entry, std::string_view text) {
    std::error_code ec;
    fs::create_directories(entry.parent_path(), ec);
    if (ec)
        return std::unexpected(util::os_error_text(ec));
    std::string temporary =
        (entry.parent_path() / ("." + entry.filename().string() + "-XXXXXX")).string();
    // mkostemp fills in the XXXXXX and creates the file with owner-only access, and O_CLOEXEC
    // keeps the descriptor out of programs started later. Being in the entry's own folder keeps
    // the rename within one file system.
    util::UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd)
        return std::unexpected(util::os_error_text(errno));
    auto written = write_all(fd.get(), text);
    // Each step runs only while every earlier one succeeded. The close always runs, and its error
    // is kept only when nothing failed before it.
    if (written && ::fchmod(fd.get(), 0644) != 0)
        written = std::unexpected(util::os_error_text(errno));
    if (written && ::fsync(fd.get()) != 0)
        written = std::unexpected(util::os_error_text(errno));
    if (const int error = fd.close_checked(); written && error != 0)
        written = std::unexpected(util::os_error_text(error));
    if (written && ::rename(temporary.c_str(), entry.c_str()) != 0)
        written = std::unexpected(util::os_error_text(errno));
    if (!written)
        ::unlink(temporary.c_str());
    return written;
}

std::expected<void, std::string> disable_autostart(const fs::path& entry) {
    if (::unlink(entry.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR)
        return {};
    return std::unexpected(util::os_error_text(errno));
}

// Resolves the running process's link under /proc, which Linux provides.
std::expected<std::string, std::string> current_program_path() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::unexpected(util::os_error_text(ec));
    return path.string();
}

}  // namespace dovrel::shell
