#pragma once
// A Move or Copy names the folder its file goes to. Only an absolute path names one folder
// whatever the program's working folder is: "Sorted", "", ".", ".." or "~/Sorted" would each
// mean the folder the program happened to be started from (the program expands no "~"). Such
// a destination is refused where a rule is saved, and an action of a rule stored with one
// before is refused by the engine, leaving the file where it is.
//
// Pure functions, any thread; nothing touches the file system.

#include <optional>
#include <string>

#include "model/rule.hpp"

namespace dovrel::engine {

// Why `action` cannot be carried out as it stands: for a Move or Copy whose destination is
// not an absolute path, "The destination of a Move or Copy must be an absolute folder path,
// not " + the destination quoted. None for any other action.
[[nodiscard]] std::optional<std::string> destination_refusal(const model::Action& action);

// The first refusal among the rule's actions, in list order.
[[nodiscard]] std::optional<std::string> destination_refusal(const model::Rule& rule);

}  // namespace dovrel::engine
