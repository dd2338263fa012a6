// Feeds any bytes to the reader of a command's arguments; every key it holds is decoded as
// text and as a flag. Read failures carry a position; a decode fails only with a missing
// key or a value of another kind; a decoded text written back as JSON decodes to the same
// text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "commands/command_args.hpp"
#include "model/json_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dovrel::commands;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto args = ArgsObject::read(text);
    if (!args) {
        if (args.error().find(" at line ") == std::string::npos)
            std::abort();
        return 0;
    }
    for (const char* key : {"path", "enabled", "ruleJson", "id", "folderPath", "runId", "name"}) {
        for (const ArgType type : {ArgType::Text, ArgType::Flag}) {
            const auto value = args->decode("cmd", key, type);
            if (!value) {
                const std::string& reason = value.error();
                const bool missing =
                    reason == "command cmd missing required key " + std::string(key);
                const bool wrong_kind =
                    reason.starts_with("invalid type: ") || reason == "number out of range";
                if (!missing && !wrong_kind)
                    std::abort();
                continue;
            }
            if (type != ArgType::Text)
                continue;
            std::string again = "{\"k\":";
            dovrel::model::write_json_string(std::get<std::string>(*value), again);
            again += "}";
            const auto reread = ArgsObject::read(again);
            if (!reread)
                std::abort();
            const auto same = reread->decode("cmd", "k", ArgType::Text);
            if (!same || std::get<std::string>(*same) != std::get<std::string>(*value))
                std::abort();
        }
    }
    return 0;
}
