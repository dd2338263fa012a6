#pragma once
// CommandSurface: the program's commands over one AppState, as a Dispatch (invoke_dispatch)
// for the window's bridge (commands/dispatch.hpp) and for tests.
//
// A call is routed by its exact name through the command table (command_table.hpp):
//   - a name outside the table is answered at once with "Command NAME not found";
//   - a command that runs at once (greet) is decoded and answered on the calling thread;
//   - every other command becomes a task on the surface's worker threads, which decodes its
//     arguments, runs its handler and answers. The call returns without waiting.
// Every call is answered exactly once: with the JSON text of the value, or a plain error
// text (the argument error, the command's own text, or "background task failed" when the
// handler ends by an exception or no worker thread can be had at all).
//
// Threading contract: invoke_dispatch() and the Dispatch it gives may be called from any thread,
// any number of times at once. Replies of tasks are called on a worker thread, in the order
// the tasks finish; a reply must not block for long and must not call shutdown(). Tasks run
// concurrently with each other and with the file event loop; they share only the AppState.
//
// Lifetime: the AppState must outlive every task, that is until shutdown() has returned.
// shutdown() takes no further task, asks the tasks under way to end early where they can (a
// manual run stops between two files, the file in hand finished with its rows), waits until
// every task already started has answered, and joins the workers; it must not be called from a
// reply or a task. A Dispatch may outlive the surface: once the surface has shut down, a call of a
// task command is answered at once with "the program is shutting down" and never reaches the state.

#include <cstddef>
#include <memory>
#include <string_view>

#include "commands/dispatch.hpp"

namespace dovrel::app {
struct AppState;
}

namespace dovrel::commands {

inline constexpr std::string_view kShuttingDown = "the program is shutting down";
inline constexpr std::string_view kTaskFailed = "background task failed";

class CommandSurface {
  public:
    // Workers start on demand, up to `max_workers` at once; further tasks wait their turn.
    static constexpr std::size_t kDefaultMaxWorkers = 64;

    explicit CommandSurface(app::AppState& state, std::size_t max_workers = kDefaultMaxWorkers);
    CommandSurface(const CommandSurface&) = delete;
    CommandSurface& operator=(const CommandSurface&) = delete;
    // Shuts down.
    ~CommandSurface();

    // The handler of the program's own commands, the one the window's bridge is given.
    Dispatch invoke_dispatch() const;

    void shutdown();

  private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace dovrel::commands
