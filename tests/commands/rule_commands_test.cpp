/*
 * Drives the rule commands through the fixture's command helpers and checks both their answers and
 * the rows they leave in the rules and activity_log tables. Saves go through save_text and deletes
 * through delete_id. listed_names reads the rules back through storage rather than through
 * get_rules, so the checks do not rest on the command being tested. insert_raw writes a row
 * directly, in a form the save path would not produce. The expectations of "[]" rely on each test
 * starting with no rules in the fixture's database.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "commands/commands_fixture.hpp"

namespace dovrel::commands::testing {
namespace {

// Adds rule-command helpers on top of CommandsFixture, sharing its database pool and temp folder.
class RuleCommands : public CommandsFixture {
  protected:
    // Passes the JSON as the ruleJson text argument and returns the answer as plain text: "Rule
    // saved" on success, "error: ..." on failure, as the tests compare them.
    std::string save_text(const std::string& json) {
        return text_answer("save_rule", text_args({{"ruleJson", json}}));
    }
    // Uses the raw answer, so a successful delete reads as "null", whether or not a row matched.
    std::string delete_id(const std::string& id) {
        return answer("delete_rule", text_args({{"id", id}}));
    }
    // A rules row written as it stands, for rows the program itself would never write.
    void insert_raw(const std::string& id, const std::string& conditions,
                    const std::string& actions, const std::string& created_at) {
        // The folder, name, enabled flag and priority are fixed. created_at is bound to both
        // timestamp columns, so the one text under test is stored exactly as given, offset
        // included.
        const auto inserted = pool().execute(
            "INSERT INTO rules (id, folder_id, name, enabled, priority, conditions, actions, "
            "created_at, modified_at) VALUES (?, '/inbox', 'raw', 1, 0, ?, ?, ?, ?)",
            id, conditions, actions, created_at, created_at);
        // An ASSERT in a void helper returns only from the helper; the calling test goes on
        // running after a failed insert.
        ASSERT_TRUE(inserted) << inserted.error().message;
    }
    std::vector<std::string> listed_names() {
        // Uses the strict date parser, so a stored date it cannot read shows up as a failed rule
        // rather than being passed over.
        const auto rules = storage::load_rules(pool(), &model::parse_date_time_strict);
        std::vector<std::string> names;
        // The .value() calls throw unless both the load and every single rule parsed. The order of
        // names is load_rules' order, which the re-save test depends on.
        for (const auto& rule : rules.value())
            names.push_back(rule.value().name);
        return names;
    }
};

// A round trip: get_rules must give back exactly the text save_rule received, including a negative
// priority, a disabled flag and two actions.
TEST_F(RuleCommands, ASavedRuleIsListedInItsJsonForm) {
    EXPECT_EQ(answer("get_rules"), "[]");
    auto rule = make_rule("pdfs", temp / "inbox", {model::Move{"/archive"}, model::Delete{}});
    rule.conditions.conditions.push_back(model::FileExtension{model::StringOperator::Is, "pdf"});
    rule.priority = -3;
    rule.enabled = false;
    EXPECT_EQ(save_text(rule_json(rule)), "Rule saved");
    EXPECT_EQ(answer("get_rules"), "[" + rule_json(rule) + "]");
}

// Saves the id upper-cased and wrapped in braces, then checks that the row holds
// storage::stored_id's form and that the canonical form later addresses the same row.
TEST_F(RuleCommands, AnIdInAnyFormIsStoredInItsOneForm) {
    auto rule = make_rule("r", temp / "inbox");
    std::string json = rule_json(rule);
    const std::string id = storage::stored_id(rule.id);
    std::string braced_upper = "{" + id + "}";
    for (auto& c : braced_upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Replaces only the first occurrence of the id text in the JSON, which is the rule's id field.
    json.replace(json.find(id), id.size(), braced_upper);
    ASSERT_EQ(save_text(json), "Rule saved");
    const auto stored = pool().fetch_all("SELECT id FROM rules");
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->front().get<std::string>("id").value(), id);
    // Saving the lower-case form replaces that same row.
    rule.name = "renamed";
    // Because the first save stored the canonical id, this save replaces that row; listed_names
    // holding only "renamed" shows no second row was made.
    ASSERT_EQ(save_text(rule_json(rule)), "Rule saved");
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"renamed"}));
}

// A re-save puts the rule after the rules saved since then. The old rule's activity rows are kept
// with their rule_id cleared, while other rules' rows keep theirs.
TEST_F(RuleCommands, SavingARuleAgainMovesItLastAndClearsItsLogRows) {
    auto first = make_rule("first", temp / "inbox");
    const auto second = make_rule("second", temp / "inbox");
    ASSERT_EQ(save_text(rule_json(first)), "Rule saved");
    ASSERT_EQ(save_text(rule_json(second)), "Rule saved");
    log(first.id, "/inbox/a.txt", "move", "/out/a.txt");
    log(second.id, "/inbox/b.txt", "move", "/out/b.txt");

    first.name = "first, edited";
    ASSERT_EQ(save_text(rule_json(first)), "Rule saved");
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"second", "first, edited"}));
    const auto rows = log_rows();
    // log_rows are in logging order, so index 0 is the row logged for first.
    EXPECT_EQ(rows[0].rule_id, std::nullopt);
    EXPECT_EQ(rows[0].file_path, "/inbox/a.txt");
    EXPECT_EQ(rows[1].rule_id, storage::stored_id(second.id));
}

// Neither a wrong field type nor trailing text may write a row. The messages come from the JSON
// reader and carry a line and a column.
TEST_F(RuleCommands, TextThatIsNotOneRuleStoresNothing) {
    EXPECT_EQ(save_text(R"({"id":1})"),
              "error: invalid type: integer `1`, expected a UUID string at line 1 column 7");
    const auto rule = make_rule("r", temp / "inbox");
    // Worked column: for a 100-character rule, the text is the rule, a space and "{}", so the "{"
    // sits at 1-based column 102, which is size + 2.
    EXPECT_EQ(save_text(rule_json(rule) + " {}"), "error: trailing characters at line 1 column " +
                                                      std::to_string(rule_json(rule).size() + 2));
    EXPECT_EQ(answer("get_rules"), "[]");
}

// The row is stored with a space separator and a +02:00 offset; get_rules must show the same
// instant as 12:20:30 minus two hours, that is 10:20:30, with T and Z.
TEST_F(RuleCommands, StoredDatesAreListedAsTheSameInstantInUtc) {
    // The smallest stored conditions value: an And group with no conditions and no nested groups.
    const std::string group = R"({"operator":"And","conditions":[],"nested_groups":[]})";
    insert_raw("11111111-1111-4111-8111-111111111111", group, "[]", "2024-05-06 12:20:30+02:00");
    const auto listed = answer("get_rules");
    EXPECT_NE(listed.find(R"("created_at":"2024-05-06T10:20:30Z")"), std::string::npos) << listed;
}

// Deletion compares the id text exactly. The upper-cased id deletes nothing, and deleting an id
// that is already gone still answers "null". Deleting a rule clears rule_id on its log rows and
// keeps the rows.
TEST_F(RuleCommands, DeletingMatchesTheExactIdText) {
    const auto rule = make_rule("r", temp / "inbox");
    save(rule);
    log(rule.id, "/inbox/a.txt", "copy", "/out/a.txt");
    std::string upper = storage::stored_id(rule.id);
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(delete_id(upper), "null");
    EXPECT_EQ(listed_names().size(), 1u);
    EXPECT_EQ(delete_id(storage::stored_id(rule.id)), "null");
    EXPECT_TRUE(listed_names().empty());
    EXPECT_EQ(delete_id(storage::stored_id(rule.id)), "null");
    const auto rows = log_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rule_id, std::nullopt);
}

}  // namespace
}  // namespace dovrel::commands::testing
