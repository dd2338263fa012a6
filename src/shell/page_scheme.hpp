#pragma once
// The program's own page scheme: the page is served as dovrel://localhost/... from the
// stored page files. Pure functions, any thread.

#include <string_view>

namespace dovrel::shell {

inline constexpr std::string_view kPageScheme = "dovrel";
inline constexpr std::string_view kPageHost = "localhost";
// The address the window opens: the root, answered with "/index.html".
inline constexpr std::string_view kStartUrl = "dovrel://localhost/";

// True for an address of the program's own pages: scheme "dovrel", host "localhost" (the
// scheme compared without regard to case, as URL schemes are), any path.
[[nodiscard]] bool is_own_page_url(std::string_view url);

// True for an address whose scheme is the page scheme, whatever its host; the window may
// navigate only to these.
[[nodiscard]] bool has_page_scheme(std::string_view url);

}  // namespace dovrel::shell
