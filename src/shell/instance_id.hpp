#pragma once
// The name under which the back end of one data folder can be found on the session bus, so
// that a second start on that folder can ask the running one to show its window instead of
// starting a back end of its own. Pure; any thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace dovrel::shell {

// The application identifier followed by ".Data" and 16 lower-case hexadecimal digits of
// the SHA-384 of the data folder's path (resolved where it exists, so that two spellings of
// one folder meet). A valid GApplication identifier and bus name for every folder.
[[nodiscard]] std::string instance_application_id(std::string_view identifier,
                                                  const std::filesystem::path& data_dir);

// The object path of the application `id` on the bus, as GApplication exports it: "/" and
// the identifier with each "." as "/" and each "-" as "_".
[[nodiscard]] std::string instance_object_path(std::string_view id);

}  // namespace dovrel::shell
