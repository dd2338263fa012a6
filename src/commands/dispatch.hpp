#pragma once
// The command surface as the window's bridge sees it: a command name, its arguments as the
// JSON text of one object, and a reply that receives the answer exactly once.
//
// Nothing here knows the window toolkit. The bridge hands every call of the page that names
// no plugin namespace to a Dispatch; tests call one directly.
//
// Threading contract: a Dispatch may be called from any thread. The reply is called exactly
// once, on whichever thread finished the command (the caller's own for a command that answers
// at once, a worker's for the others); the bridge moves it to its own thread if it must.

#include <expected>
#include <functional>
#include <string>

namespace dovrel::commands {

// The answer of one command: the JSON text of its value ("null" for a command without an
// answer), or the plain error text that the page receives as a failed call.
using CommandResult = std::expected<std::string, std::string>;

using Reply = std::function<void(CommandResult)>;

using Dispatch = std::function<void(std::string name, std::string args_json, Reply reply)>;

}  // namespace dovrel::commands
