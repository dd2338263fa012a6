/*
 * Reads a command's argument text once into a private copy and keeps, for each top-level member of
 * an object, its key and the offsets of its value in that copy; decode later reads one value with
 * a new JsonReader over just that slice. Any text that is not well-formed fails at read time, so
 * decode only ever meets well-formed values.
 */
#include "commands/command_args.hpp"

#include <algorithm>

#include "model/json_reader.hpp"

namespace dovrel::commands {
namespace {

using model::json::JsonReader;

// Only the four JSON whitespace characters count, so an empty text or one of whitespace alone
// reads as an object with no members.
bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// The members of the object at the reader's cursor; false on a syntax fault.
template <class Keep>
bool read_members(JsonReader& r, Keep&& keep) {
    if (!r.enter())
        return false;
    r.advance();
    const bool members_read = r.read_members([&](std::string key) {
        if (!r.read_colon())
            return false;
        r.peek_token();
        // The offset is taken after peek_token, so the kept slice starts at the value's first
        // token, without the whitespace before it.
        const std::size_t begin = r.offset();
        if (!r.skip_value())
            return false;
        keep(std::move(key), begin, r.offset());
        return true;
    });
    return r.close_members('}', members_read);
}

}  // namespace

std::expected<ArgsObject, std::string> ArgsObject::read(std::string_view json) {
    ArgsObject args;
    if (is_blank(json))
        return args;
    // Members hold offsets, not views, into text_, so the ArgsObject can be returned by value
    // without breaking them.
    args.text_ = std::string(json);
    JsonReader r(args.text_);
    const int c = r.peek_token();
    bool ok = false;
    if (c == '{') {
        ok = read_members(r, [&](std::string key, std::size_t begin, std::size_t end) {
            args.members_.push_back(Member{std::move(key), begin, end});
        });
    } else {
        ok = r.skip_value();
    }
    // Text after the value fails as well, e.g. "{} x".
    if (!ok || !r.end_of_text())
        return std::unexpected(r.message());
    return args;
}

std::expected<ArgValue, std::string> ArgsObject::decode(std::string_view command,
                                                        std::string_view key, ArgType type) const {
    // Searching from the back lets the last of repeated keys win: for {"a":1,"a":"x"} the member a
    // decodes as the text "x".
    const auto member = std::find_if(members_.rbegin(), members_.rend(),
                                     [&](const Member& m) { return m.key == key; });
    if (member == members_.rend())
        return std::unexpected("command " + std::string(command) + " missing required key " +
                               std::string(key));
    const std::string_view value =
        std::string_view(text_).substr(member->begin, member->end - member->begin);
    JsonReader r(value);
    const int c = r.peek_token();
    switch (type) {
        case ArgType::Text:
            if (c == '"') {
                std::string text;
                if (r.read_string(text))
                    return text;
                return std::unexpected(r.fault_text());
            }
            r.fail_wrong_kind("a string");
            return std::unexpected(r.fault_text());
        case ArgType::Flag:
            // A flag is matched on the kept text itself; any other value, null included, is the
            // wrong kind.
            if (value == "true")
                return true;
            if (value == "false")
                return false;
            r.fail_wrong_kind("a boolean");
            return std::unexpected(r.fault_text());
    }
    return std::unexpected(std::string("unknown argument type"));
}

std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view reason) {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += reason;
    return text;
}

}  // namespace dovrel::commands
