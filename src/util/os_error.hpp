#pragma once
// The text of an operating-system error as commands answer it and the log stores it.

#include <string>
#include <system_error>

namespace dovrel::util {

// strerror(code) + " (os error " + code + ")", e.g. "No such file or directory (os error 2)".
// Thread-safe (uses the reentrant form of strerror).
std::string os_error_text(int code);
inline std::string os_error_text(const std::error_code& ec) {
    return os_error_text(ec.value());
}

}  // namespace dovrel::util
