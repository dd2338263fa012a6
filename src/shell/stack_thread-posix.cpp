/*
 * Runs a callable on a new POSIX thread with a requested stack size and waits for it before
 * returning. The work and its failure text live in a ThreadWork on the caller's stack, which is
 * handed to the thread's entry as its argument.
 */
#include <pthread.h>

#include <exception>
#include <optional>

#include "shell/stack_thread.hpp"

namespace dovrel::shell {

namespace {

struct ThreadWork {
    std::function<void()> body;
    std::optional<std::string> failure;
};

// Catches everything the body throws and records its text in the shared ThreadWork, so an
// exception never leaves the thread's entry.
void* thread_main(void* argument) {
    auto& work = *static_cast<ThreadWork*>(argument);
    try {
        work.body();
    } catch (const std::exception& error) {
        work.failure = error.what();
    } catch (...) {
        work.failure = "unknown exception";
    }
    return nullptr;
}

}  // namespace

std::expected<void, ThreadFailure> run_joined_with_stack(std::size_t stack_bytes,
                                                         std::function<void()> body) {
    ThreadWork work{std::move(body), std::nullopt};
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes); error != 0)
        return std::unexpected(ThreadNotStarted{error});
    // A failure to set the size skips creation and reports that call's error number as
    // ThreadNotStarted.
    int error = pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread{};
    if (error == 0)
        error = pthread_create(&thread, &attributes, thread_main, &work);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return std::unexpected(ThreadNotStarted{error});
    // The join comes before work.failure is read, so the thread's write to it is complete, and
    // work, living on this stack, outlives the thread.
    pthread_join(thread, nullptr);
    if (work.failure)
        return std::unexpected(ThreadEndedAbnormally{std::move(*work.failure)});
    return {};
}

}  // namespace dovrel::shell
