#pragma once
// Reading the process's environment.
//
// Safe from any thread only while nothing changes the environment (setenv, putenv): read it
// at start-up, before other threads run, as every caller here does.

#include <cstdlib>
#include <optional>
#include <string>

namespace dovrel::util {

// The value of the variable `name`; nullopt when it is not set (an empty value is a value).
inline std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

}  // namespace dovrel::util
