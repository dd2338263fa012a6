#pragma once
// The grouping cases that the page's groupRuns and the back end's undo are both held to
// (tests/contract/run_grouping.json), read into plain records.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json_value.hpp"

namespace dovrel::testing {

struct GroupingEntry {
    std::int64_t id = 0;
    std::optional<std::string> rule_id;
    std::string timestamp;
};

struct GroupingCase {
    std::string name;
    std::vector<GroupingEntry> entries;           // as get_activity_log answers them
    std::vector<std::vector<std::int64_t>> runs;  // the view's runs, each newest first
};

inline std::int64_t integer_of(const JsonValue& value) {
    const JsonValue wrapped{JsonValue::Object{{"n", value}}};
    return wrapped.integer("n");
}

inline std::vector<GroupingCase> grouping_cases() {
    const auto read = read_json_file(DOVREL_CONTRACT_DIR "/run_grouping.json");
    EXPECT_TRUE(read) << read.error();
    std::vector<GroupingCase> cases;
    if (!read)
        return cases;
    for (const auto& c : read->list("cases")) {
        GroupingCase out{c.text("name"), {}, {}};
        for (const auto& e : c.list("entries")) {
            const JsonValue* rule = e.find("rule_id");
            out.entries.push_back(
                {e.integer("id"),
                 rule && std::holds_alternative<std::string>(rule->value)
                     ? std::optional<std::string>(std::get<std::string>(rule->value))
                     : std::nullopt,
                 e.text("timestamp")});
        }
        for (const auto& run : c.list("runs")) {
            std::vector<std::int64_t> ids;
            for (const auto& id : std::get<JsonValue::Array>(run.value))
                ids.push_back(integer_of(id));
            out.runs.push_back(std::move(ids));
        }
        cases.push_back(std::move(out));
    }
    EXPECT_FALSE(cases.empty());
    return cases;
}

// The run id the page sends for a run whose newest entry is `newest`.
inline std::string run_id_of(const GroupingEntry& newest) {
    return newest.rule_id.value_or("manual") + "-" + newest.timestamp;
}

}  // namespace dovrel::testing
