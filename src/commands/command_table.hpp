#pragma once
// The table of the program's own commands: for each its name, its arguments (key and type,
// in decoding order), the shape of its answer, how it runs and its handler. The dispatcher
// routes by this table alone; a command exists when it has a row here. The table is held
// against the contract the page is written to (tests/contract/commands.json) by a test.
//
// Names match exactly: whole name, byte for byte, letter case included. Every argument is
// required. Each command's arguments are decoded by key into a record of its own (below);
// the order of the record's fields is the order in which they are decoded, so the first
// failing argument in that order is the one reported. A handler gives the JSON text of its
// answer or the plain error text; it may block (database, file system, the watcher's lock)
// and is never called on the window's thread unless its row says it runs at once.

#include <cstddef>
#include <expected>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "commands/command_args.hpp"
#include "commands/dispatch.hpp"

namespace dovrel::app {
struct AppState;
}

namespace dovrel::commands {

// ---- the argument records, one for each set of arguments a command takes ----

struct NoArgs {};
struct GreetArgs {
    std::string name;
};
struct FolderArgs {  // add_watched_folder, remove_watched_folder
    std::string path;
};
struct WatchingStateArgs {
    std::string path;
    bool enabled = false;
};
struct RuleJsonArgs {  // save_rule, test_rule: the JSON text of one rule
    std::string rule_json;
};
struct RuleIdArgs {
    std::string id;
};
struct FolderPathArgs {
    std::string folder_path;
};
struct RunIdArgs {
    std::string run_id;
};

// ---- the rows ----

struct ArgSpec {
    std::string_view key;
    ArgType type;
};

// What a successful call answers, as the page reads it.
enum class AnswerShape {
    Text,                  // a JSON string
    Null,                  // null
    Integer,               // a JSON integer
    TextList,              // an array of strings
    WatchedFolderList,     // an array of WatchedFolder
    RuleList,              // an array of Rule
    ActivityLogEntryList,  // an array of ActivityLogEntry
};

enum class Runs {
    AtOnce,  // answered on the calling thread; touches no state
    AsTask,  // a task of its own on the worker threads
};

// Decodes the command's arguments from `args` (the argument error names `command`), runs
// it and writes its answer.
// A handler that works through many files looks at `stop` between them and ends early once
// the program is closing.
using Handler = CommandResult (*)(app::AppState& state, std::string_view command,
                                  const ArgsObject& args, std::stop_token stop);

struct CommandSpec {
    std::string_view name;
    std::span<const ArgSpec> args;  // in decoding order
    AnswerShape answer;
    Runs runs;
    Handler handler;
};

// The rows, in a fixed order.
std::span<const CommandSpec> command_table();

// The row named exactly `name`, or null.
const CommandSpec* find_command(std::string_view name);

// "Command NAME not found": the answer to a name outside the table.
std::string command_not_found(std::string_view name);

}  // namespace dovrel::commands
