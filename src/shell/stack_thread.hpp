#pragma once
// Running one piece of work on a thread of its own with a stack of a given size, and waiting
// for it at once. The application context is built this way, on an 8 MiB stack.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <variant>

namespace dovrel::shell {

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

struct ThreadNotStarted {
    int error = 0;  // the errno value pthread_create or the attributes gave
};
struct ThreadEndedAbnormally {
    std::string what;  // the exception's text
};
using ThreadFailure = std::variant<ThreadNotStarted, ThreadEndedAbnormally>;

// Starts a thread whose stack is `stack_bytes` (set explicitly through the thread's
// attributes), runs `body` there and joins it before returning. An exception that leaves
// `body` ends the thread abnormally instead of the process.
[[nodiscard]] std::expected<void, ThreadFailure> run_joined_with_stack(std::size_t stack_bytes,
                                                                       std::function<void()> body);

}  // namespace dovrel::shell
