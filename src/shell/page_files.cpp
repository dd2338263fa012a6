/*
 * Turns a request path into the ordered table keys that may answer it, looks them up in the
 * embedded assets, and names the content type of the key that answered. find_page_file asks
 * page_file_candidates for the chain, takes the first key for which the table returns bytes, and
 * asks content_type_for about that same key. The candidate strings are moved into the result, so
 * the list is not read again afterwards.
 */
#include "shell/page_files.hpp"

#include <algorithm>
#include <cctype>

namespace dovrel::shell {

namespace {

constexpr std::string_view kIndex = "/index.html";

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

std::vector<std::string> page_file_candidates(std::string_view path) {
    if (path.empty() || path == "/")
        return {std::string(kIndex)};
    // Example: "docs/" becomes key "/docs/" and folder "/docs", so the chain is "/docs/",
    // "/docs.html", "/docs/index.html", "/index.html".
    std::string key = path.front() == '/' ? std::string(path) : "/" + std::string(path);
    std::string folder = key;
    // Trailing slashes are stripped before the suffixes are added, so "/docs///" gives the folder
    // "/docs".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::vector<std::string> candidates{key, folder + ".html", folder + std::string(kIndex)};
    // The root page is appended as the last fallback unless it already ends the list.
    if (candidates.back() != kIndex)
        candidates.emplace_back(kIndex);
    return candidates;
}

std::optional<PageFile> find_page_file(const EmbeddedAssets& assets, std::string_view path) {
    for (auto& key : page_file_candidates(path)) {
        // A key for which the table gives no bytes falls through to the next candidate.
        if (auto bytes = assets.get(key)) {
            // The type is read before the key is moved out, because content_type_for looks at the
            // key's text.
            const std::string_view type = content_type_for(key);
            return PageFile{std::move(key), std::move(*bytes), type};
        }
    }
    // Reached only when even "/index.html" gives no bytes.
    return std::nullopt;
}

std::string_view content_type_for(std::string_view key) {
    struct Kind {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Kind kKinds[] = {
        {"html", "text/html"},        {"htm", "text/html"},   {"js", "text/javascript"},
        {"mjs", "text/javascript"},   {"css", "text/css"},    {"json", "application/json"},
        {"map", "application/json"},  {"png", "image/png"},   {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},      {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},         {"webp", "image/webp"}, {"woff", "font/woff"},
        {"woff2", "font/woff2"},      {"ttf", "font/ttf"},    {"txt", "text/plain"},
        {"wasm", "application/wasm"},
    };
    // Only the last path segment is searched for a dot, so "/v1.2/app" has no extension and is
    // served as octet-stream.
    const auto slash = key.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const auto dot = name.rfind('.');
    // A name whose only dot leads it, such as ".hidden", counts as having no extension.
    if (dot == std::string_view::npos || dot == 0)
        return "application/octet-stream";
    // Compared lower-cased: "/Logo.PNG" gives "png" and so "image/png".
    const std::string extension = lower_ascii(name.substr(dot + 1));
    for (const auto& kind : kKinds)
        if (kind.extension == extension)
            return kind.type;
    return "application/octet-stream";
}

}  // namespace dovrel::shell
