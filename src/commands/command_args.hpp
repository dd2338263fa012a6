#pragma once
// The arguments of one command call: the JSON object the page sent, read once into its
// top-level members, and the decoding of one argument with the texts the page receives.
//
// Members are kept as their JSON text and decoded only when a command asks for them, so a
// command reports the first failing argument in its own order, whatever the order of the
// keys in the text. Keys that no argument names are ignored. Plain values; pure functions,
// any thread.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace dovrel::commands {

enum class ArgType { Text, Flag };  // a JSON string; true or false (null is neither)

using ArgValue = std::variant<std::string, bool>;

class ArgsObject {
  public:
    // Reads the arguments text. The members of an object are kept (of a repeated key the
    // last counts); any other well-formed value holds no member, so every argument is then
    // missing; an empty text counts as {}. A text that is not well-formed JSON fails with the
    // JSON reader's message, position included ("EOF while parsing an object at line 1
    // column 1").
    static std::expected<ArgsObject, std::string> read(std::string_view json);

    // The member `key` decoded as `type`. Fails with the reason part of the argument error:
    // "command COMMAND missing required key KEY" when there is no such member, else the JSON
    // reader's text without position, e.g. "invalid type: integer `5`, expected a string" or
    // "invalid type: null, expected a boolean".
    std::expected<ArgValue, std::string> decode(std::string_view command, std::string_view key,
                                                ArgType type) const;

  private:
    struct Member {
        std::string key;
        std::size_t begin = 0;  // the value's text within text_
        std::size_t end = 0;
    };

    std::string text_;
    std::vector<Member> members_;
};

// "invalid args `KEY` for command `COMMAND`: " + reason.
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

}  // namespace dovrel::commands
