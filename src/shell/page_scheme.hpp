#pragma once
// The program's own page scheme: the page is served as dovrel://localhost/... from the
// stored page files. Pure functions, any thread.

#include <string_view>

namespace dovrel::shell {

inline constexpr std::string_view kPageScheme = "dovrel";
inline constexpr std::string_view kPageHost = "localhost";
// The address the window opens: the root, answered with "/index.html".
inline constexpr std::string_view kStartUrl = "dovrel://localhost/";

// The Content-Security-Policy that every page file is served with. Script runs only from the
// program's own files: no inline script, no event-handler attribute, no eval, so markup that
// reached the page some day would still run nothing. Styles, images and fonts come only from
// the program's files too. The one inline style the built page makes, the scroll lock that the
// select lists and the modal put in a <style> element while open, is refused and costs nothing:
// the document itself never scrolls (each view scrolls in its own box), and the lock's event
// handlers still hold the wheel. Style attributes set from script (React's `style`) go through
// the style object, which the policy does not govern. The shell's own start script is a user
// script of the web view, outside the page's policy.
inline constexpr std::string_view kPageContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "font-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// True for an address of the program's own pages: scheme "dovrel", host "localhost" (the
// scheme compared without regard to case, as URL schemes are), any path.
[[nodiscard]] bool is_own_page_url(std::string_view url);

// True for an address whose scheme is the page scheme, whatever its host; the window may
// navigate only to these.
[[nodiscard]] bool has_page_scheme(std::string_view url);

}  // namespace dovrel::shell
