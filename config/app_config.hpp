#pragma once
// The application's fixed configuration: its identity, its one window, the page's security
// settings, the package information, and the permission set of the window "main" as data.
// The shell's build_context assembles the application context from these values.

#include <span>
#include <string_view>

namespace dovrel::config {

inline constexpr std::string_view kProductName = "Dovrel";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kIdentifier = "com.dovrel.app";

struct WindowConfig {
    std::string_view label;
    std::string_view page;
    std::string_view title;
    int width;
    int height;
};
inline constexpr WindowConfig kMainWindow{"main", "index.html", "Dovrel", 800, 600};

// Recorded only: the window's page always comes from the stored page files.
inline constexpr std::string_view kDevUrl = "http://localhost:1420";
inline constexpr std::string_view kFrontendDist = "../dist";

struct PackageConfig {
    std::string_view name;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};
inline constexpr PackageConfig kPackage{"Dovrel", "Kestrune", "Dovrel - Smart Folder Organizer",
                                        "dovrel"};

// The launch arguments of the login entry; the program never reads them.
inline constexpr std::string_view kLoginArguments[] = {"--flag1", "--flag2"};

// One namespace of the permission set: the operations the page in "main" may call, each as
// "plugin:NAMESPACE|operation".
struct NamespaceGrants {
    std::string_view name;
    std::span<const std::string_view> operations;
};

// The granted operations by namespace: 98 in twelve namespaces.
[[nodiscard]] std::span<const NamespaceGrants> main_window_grants();

// The URL patterns the opening plugin may open, in order.
[[nodiscard]] std::span<const std::string_view> opener_url_allow_list();

}  // namespace dovrel::config
