#include "commands/command_surface.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "commands/command_table.hpp"
#include "util/thread_pool.hpp"

namespace dovrel::commands {
namespace {

// Decodes and runs one command; an exception from the handler becomes an error text, so
// the caller always has something to answer.
CommandResult run_command(const CommandSpec& spec, std::string_view args_json, app::AppState& state,
                          std::stop_token stop) noexcept {
    try {
        auto args = ArgsObject::read(args_json);
        if (!args)
            return std::unexpected(std::move(args.error()));
        return spec.handler(state, spec.name, *args, std::move(stop));
    } catch (...) {
        return std::unexpected(std::string(kTaskFailed));
    }
}

// Answers the reply once; a reply that throws is not called again.
void answer(Reply& reply, CommandResult result) noexcept {
    try {
        reply(std::move(result));
    } catch (...) {
    }
}

}  // namespace

struct CommandSurface::Core {
    Core(app::AppState& state, std::size_t max_workers) : state(state), workers(max_workers) {}

    void call(std::string name, std::string args_json, Reply reply) {
        const CommandSpec* spec = find_command(name);
        if (spec == nullptr) {
            answer(reply, std::unexpected(command_not_found(name)));
            return;
        }
        if (spec->runs == Runs::AtOnce) {
            answer(reply, run_command(*spec, args_json, state, closing.get_token()));
            return;
        }
        auto pending =
            std::make_unique<Pending>(Pending{spec, std::move(args_json), std::move(reply)});
        Pending& call = *pending;
        const auto refused = workers.submit([this, pending = std::move(pending)] {
            answer(pending->reply,
                   run_command(*pending->spec, pending->args_json, state, closing.get_token()));
        });
        // A task given back was not run; it still owns the call, so the call is answered
        // here, before the task is destroyed.
        if (refused)
            answer(call.reply,
                   std::unexpected(std::string(workers.shut_down() ? kShuttingDown : kTaskFailed)));
    }

    struct Pending {
        const CommandSpec* spec;
        std::string args_json;
        Reply reply;
    };

    app::AppState& state;
    // Requested when the surface shuts down: a task over many files ends between two.
    std::stop_source closing;
    util::ThreadPool workers;
};

CommandSurface::CommandSurface(app::AppState& state, std::size_t max_workers)
    : core_(std::make_shared<Core>(state, max_workers)) {}

CommandSurface::~CommandSurface() {
    shutdown();
}

Dispatch CommandSurface::invoke_dispatch() const {
    return [core = core_](std::string name, std::string args_json, Reply reply) {
        core->call(std::move(name), std::move(args_json), std::move(reply));
    };
}

void CommandSurface::shutdown() {
    core_->closing.request_stop();
    core_->workers.shutdown();
}

}  // namespace dovrel::commands
