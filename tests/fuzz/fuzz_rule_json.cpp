// Feeds any bytes to the three whole-text rule readers; a rule that reads must write and
// read back to the same rule, and its written text must be stable.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/rule_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dovrel::model;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Every failure must carry the position suffix.
    const auto check_message = [](const std::string& message) {
        if (message.find(" at line ") == std::string::npos)
            std::abort();
    };

    if (auto group = read_condition_group(text); !group) {
        check_message(group.error());
    } else {
        std::string written;
        write_condition_group(*group, written);
        if (read_condition_group(written) != *group)
            std::abort();
    }
    if (auto actions = read_action_list(text); !actions) {
        check_message(actions.error());
    } else {
        std::string written;
        if (!write_action_list(*actions, written) || read_action_list(written) != *actions)
            std::abort();
    }

    auto rule = read_rule(text);
    if (!rule) {
        check_message(rule.error());
        return 0;
    }
    std::string written;
    if (!write_rule(*rule, written))
        std::abort();
    auto again = read_rule(written);
    if (!again || *again != *rule)
        std::abort();
    std::string rewritten;
    if (!write_rule(*again, rewritten) || rewritten != written)
        std::abort();
    return 0;
}
