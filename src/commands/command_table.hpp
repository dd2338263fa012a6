#pragma once
// The table of the program's own commands: for each its name, its arguments (key and type,
// in decoding order), how it runs and its handler. The dispatcher routes by this table
// alone; a command exists when it has a row here.
//
// Names match exactly: whole name, byte for byte, letter case included. Every argument is
// required. A handler gets its arguments decoded, in table order, and the shared state, and
// gives the JSON text of its answer or the plain error text; it may block (database,
// file system, the watcher's lock) and is never called on the window's thread unless its
// row says it runs at once.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/command_args.hpp"
#include "commands/dispatch.hpp"

namespace dovrel::app {
struct AppState;
}

namespace dovrel::commands {

struct ArgSpec {
    std::string_view key;
    ArgType type;
};

// A command's decoded arguments, in the order of its row.
struct Arguments {
    std::vector<ArgValue> values;
    const std::string& text(std::size_t i) const { return std::get<std::string>(values.at(i)); }
    bool flag(std::size_t i) const { return std::get<bool>(values.at(i)); }
};

enum class Runs {
    AtOnce,  // answered on the calling thread; touches no state
    AsTask,  // a task of its own on the worker threads
};

using Handler = CommandResult (*)(app::AppState& state, const Arguments& args);

struct CommandSpec {
    std::string_view name;
    std::span<const ArgSpec> args;
    Runs runs;
    Handler handler;
};

// The 14 rows, in a fixed order.
std::span<const CommandSpec> command_table();

// The row named exactly `name`, or null.
const CommandSpec* find_command(std::string_view name);

// "Command NAME not found": the answer to a name outside the table.
std::string command_not_found(std::string_view name);

// Decodes the arguments of `spec` from `args` in table order; fails with the whole argument
// error of the first that fails ("invalid args `KEY` for command `NAME`: REASON").
std::expected<Arguments, std::string> decode_arguments(const CommandSpec& spec,
                                                       const ArgsObject& args);

}  // namespace dovrel::commands
