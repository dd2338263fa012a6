/*
 * Derives the per-data-folder bus identifier and the matching GApplication object path, both from
 * plain string work.
 */
#include "shell/instance_id.hpp"

#include <system_error>

#include "util/sha384.hpp"

namespace dovrel::shell {

std::string instance_application_id(std::string_view identifier,
                                    const std::filesystem::path& data_dir) {
    std::error_code unresolved;
    auto folder = std::filesystem::canonical(data_dir, unresolved);
    // A folder that cannot be resolved, such as one not yet created, is hashed by its normalized
    // spelling instead.
    if (unresolved)
        folder = data_dir.lexically_normal();
    const auto digest = util::sha384(folder.native());
    constexpr char kHex[] = "0123456789abcdef";
    std::string id(identifier);
    id += ".Data";
    for (std::size_t i = 0; i < 8; ++i) {
        id += kHex[digest[i] >> 4];
        id += kHex[digest[i] & 0xf];
    }
    return id;
}

std::string instance_object_path(std::string_view id) {
    std::string path = "/";
    for (const char c : id)
        path += c == '.' ? '/' : c == '-' ? '_' : c;
    return path;
}

}  // namespace dovrel::shell
