#pragma once
// A system call's failure as the engine's steps give it back. Pure, any thread.

#include <expected>
#include <system_error>

namespace dovrel::engine {

// The failure with the system's error number `code`, in the generic category, as the
// standard library's file functions give theirs, so that the two compare alike.
[[nodiscard]] inline std::unexpected<std::error_code> failure(int code) {
    return std::unexpected(std::error_code(code, std::generic_category()));
}

}  // namespace dovrel::engine
