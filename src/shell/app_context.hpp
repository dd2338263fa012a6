#pragma once
// AppContext: the one record from which the shell builds the application at start-up: its
// identity, its one window "main", the security settings of the page, the package
// information, the window icon, the permission set and the page files. Built from constant
// data by build_context, never changed afterwards; shared read-only by every thread.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "shell/access_table.hpp"
#include "shell/embedded_assets.hpp"

namespace dovrel::shell {

struct WindowSettings {
    std::string label;  // "main"
    std::string page;   // the stored page it opens: "index.html"
    std::string title;
    int width = 0;
    int height = 0;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool visible = true;
    bool focused = true;
    bool accepts_dropped_files = true;
    bool devtools = false;
};

struct SecuritySettings {
    std::optional<std::string> content_security_policy;  // none: no policy header is sent
    bool freeze_prototype = false;
    bool local_file_access = false;
};

struct BuildSettings {
    std::string dev_url;        // recorded only: the page always comes from the table
    std::string frontend_dist;  // recorded only
};

struct AppConfig {
    std::string product_name;  // "Dovrel"
    std::string version;       // "0.1.0"
    std::string identifier;    // "com.dovrel.app"; names the application-data folder
    std::vector<WindowSettings> windows;
    SecuritySettings security;
    BuildSettings build;
};

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // empty: none
    std::string build;        // empty: none
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// 32 by 32 pixels, 8-bit RGBA, rows from the top, every pixel fully opaque.
inline constexpr int kWindowIconSize = 32;
using WindowIcon = std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4>;

struct AppContext {
    AppConfig config;
    PackageInfo package;
    const WindowIcon* icon = nullptr;  // constant data of the program
    AccessTable access;
    EmbeddedAssets assets{AssetTable{}};
};

// "MAJOR.MINOR.PATCH" with optional "-PRE" and "+BUILD"; each number without leading zeros
// (but "0"). Fails with a text that names the fault.
[[nodiscard]] std::expected<SemanticVersion, std::string> parse_semantic_version(
    std::string_view text);

// The window icon's pixels.
[[nodiscard]] const WindowIcon& window_icon();

// The context, from constant data alone, with `page_files` as its page-file table. Fails
// only when a constant parse fails (the version), with the parse's error.
[[nodiscard]] std::expected<AppContext, std::string> build_context(const AssetTable& page_files);

}  // namespace dovrel::shell
