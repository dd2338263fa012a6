// The command surface as the page is written to it (tests/contract/commands.json): the table's
// names, argument keys and types, answer shapes and the way each runs, and the run form that
// the page's activity log and the back end's undo share. The page's own test reads the same
// file, so a change that one side makes and the other does not follow fails a test.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "commands/commands_fixture.hpp"
#include "engine/run_chain.hpp"
#include "support/json_value.hpp"

namespace dovrel::commands::testing {
namespace {

using dovrel::testing::JsonValue;

const JsonValue& contract() {
    static const JsonValue value = [] {
        auto read = dovrel::testing::read_json_file(DOVREL_CONTRACT_DIR "/commands.json");
        EXPECT_TRUE(read) << read.error();
        return read.value_or(JsonValue{JsonValue::Object{}});
    }();
    return value;
}

std::string type_name(ArgType type) {
    return type == ArgType::Text ? "string" : "boolean";
}

std::string shape_name(AnswerShape shape) {
    switch (shape) {
        case AnswerShape::Text:
            return "string";
        case AnswerShape::Null:
            return "null";
        case AnswerShape::Integer:
            return "integer";
        case AnswerShape::TextList:
            return "string[]";
        case AnswerShape::WatchedFolderList:
            return "WatchedFolder[]";
        case AnswerShape::RuleList:
            return "Rule[]";
        case AnswerShape::ActivityLogEntryList:
            return "ActivityLogEntry[]";
    }
    return "?";
}

// One line per command, "name(key: type, ...) -> answer, runs", so that a difference shows
// which command and which part of it.
std::vector<std::string> contract_lines() {
    std::vector<std::string> lines;
    for (const auto& command : contract().list("commands")) {
        std::string line = command.text("name") + "(";
        const auto& args = command.list("args");
        for (std::size_t i = 0; i < args.size(); ++i)
            line += (i > 0 ? ", " : "") + args[i].text("key") + ": " + args[i].text("type");
        lines.push_back(line + ") -> " + command.text("answer") + ", " + command.text("runs"));
    }
    return lines;
}

std::vector<std::string> table_lines() {
    std::vector<std::string> lines;
    for (const auto& spec : command_table()) {
        std::string line = std::string(spec.name) + "(";
        for (std::size_t i = 0; i < spec.args.size(); ++i)
            line += (i > 0 ? ", " : "") + std::string(spec.args[i].key) + ": " +
                    type_name(spec.args[i].type);
        lines.push_back(line + ") -> " + shape_name(spec.answer) + ", " +
                        (spec.runs == Runs::AtOnce ? "at once" : "task"));
    }
    return lines;
}

TEST(CommandContract, TheTableIsTheContractsCommandsInItsOrder) {
    ASSERT_FALSE(contract_lines().empty());
    EXPECT_EQ(table_lines(), contract_lines());
}

std::string filled(std::string text, std::string_view field, const std::string& value) {
    const std::string marker = "{" + std::string(field) + "}";
    if (const auto at = text.find(marker); at != std::string::npos)
        text.replace(at, marker.size(), value);
    return text;
}

class RunContract : public CommandsFixture {
  protected:
    const JsonValue& run = contract().object("run");
    const JsonValue& summary = contract().object("undoSummary");

    // The run id as the page forms it: the rule part, the separator, the timestamp.
    std::string contract_run_id(const std::optional<model::Uuid>& rule, model::DateTime at) {
        const std::string rule_part = rule ? storage::stored_id(*rule) : run.text("manualRulePart");
        return rule_part + run.text("separator") + storage::stored_date_time(at);
    }
    std::string undo(const std::string& id) {
        return text_answer("undo_run", text_args({{"runId", id}}));
    }
};

// A run is its newest row and each older row that lies at most the gap before the next one.
TEST_F(RunContract, UndoTakesTheRowsChainedWithinTheGap) {
    const std::int64_t gap = run.integer("gapSeconds");
    ASSERT_GT(gap, 0);
    EXPECT_EQ(engine::kRunGap, std::chrono::seconds(gap));
    const std::int64_t t = k20240506T102030;
    fs::create_directories(temp / "in");
    fs::create_directories(temp / "out");
    const auto moved_at = [&](const std::string& name, model::DateTime at) {
        write_file(temp / "out" / name, name);
        log(std::nullopt, (temp / "in" / name).native(), "move", (temp / "out" / name).native(),
            at);
    };
    moved_at("too-old.txt", model::DateTime{t - 2 * gap - 1, 999'000'000});
    moved_at("gap-before.txt", model::DateTime{t - gap, 0});
    moved_at("newest.txt", model::DateTime{t, 0});

    EXPECT_EQ(undo(contract_run_id(std::nullopt, model::DateTime{t, 0})),
              filled(summary.text("allUndone"), "count", "2"));
    EXPECT_TRUE(exists_here(temp / "in" / "newest.txt"));
    EXPECT_TRUE(exists_here(temp / "in" / "gap-before.txt"));
    EXPECT_TRUE(exists_here(temp / "out" / "too-old.txt"));
}

TEST_F(RunContract, ARuleRunIsNamedByTheWholeRuleIdAndItsErrorsAreSummed) {
    const auto rule = make_rule("r", temp / "in");
    save(rule);
    ASSERT_EQ(storage::stored_id(rule.id).size(),
              static_cast<std::size_t>(run.integer("ruleIdLength")));
    const model::DateTime at{k20240506T102030, 0};
    log(rule.id, (temp / "a.txt").native(), "delete", "", at);
    log(rule.id, (temp / "b.txt").native(), "delete", "", at);
    const std::string separator = summary.text("errorSeparator");
    std::string summed = filled(summary.text("withErrors"), "count", "0");
    summed = filled(summed, "errors", "2");
    summed = filled(summed, "list",
                    "Cannot undo delete: " + (temp / "b.txt").native() + separator +
                        "Cannot undo delete: " + (temp / "a.txt").native());
    EXPECT_EQ(undo(contract_run_id(rule.id, at)), summed);
}

}  // namespace
}  // namespace dovrel::commands::testing
