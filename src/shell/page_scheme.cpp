/*
 * Recognises addresses of the page scheme by plain string tests rather than a URL parser,
 * comparing the scheme and host without regard to case and requiring each to match in full.
 */
#include "shell/page_scheme.hpp"

#include <cctype>

namespace dovrel::shell {

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

}  // namespace

bool has_page_scheme(std::string_view url) {
    // The scheme must be followed directly by ':', so "dovrelx:" is not taken.
    return starts_with_ignoring_case(url, kPageScheme) && url.size() > kPageScheme.size() &&
           url[kPageScheme.size()] == ':';
}

bool is_own_page_url(std::string_view url) {
    if (!has_page_scheme(url))
        return false;
    std::string_view rest = url.substr(kPageScheme.size() + 1);
    if (!rest.starts_with("//"))
        return false;
    rest.remove_prefix(2);
    // The host ends at the first '/', '?' or '#', or at the end; the size check turns the prefix
    // test into an exact match, so "localhost:8080" fails.
    const auto end = rest.find_first_of("/?#");
    const std::string_view host = rest.substr(0, end);
    return starts_with_ignoring_case(host, kPageHost) && host.size() == kPageHost.size();
}

}  // namespace dovrel::shell
