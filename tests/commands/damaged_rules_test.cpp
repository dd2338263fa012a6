// A rules row that cannot be read stops only itself: the engine passes over it and runs every
// other rule, the listing for the page shows every other rule, and one WARN line names it.

#include <gtest/gtest.h>

#include <mutex>

#include "app/app_state.hpp"
#include "commands/commands_fixture.hpp"
#include "util/quoted.hpp"

namespace dovrel::commands::testing {
namespace {

using dovrel::testing::extension_is;

constexpr const char* kBadId = "11111111-1111-4111-8111-111111111111";
constexpr const char* kFineGroup = R"({"operator":"And","conditions":[],"nested_groups":[]})";
constexpr const char* kFineDate = "2024-05-06T10:20:30+00:00";

// How one row is damaged: the SQL that damages the freshly inserted row, and the reader's text.
struct Damage {
    const char* name;
    const char* id;
    const char* conditions;
    const char* actions;
    const char* date;
    const char* afterwards;  // run on the row once inserted; may be empty
    const char* reason;
};

const Damage kDamages[] = {
    {"conditions not JSON", kBadId, "{\"operator\":", "[]", kFineDate, "",
     "EOF while parsing a value at line 1 column 12"},
    {"conditions without a field", kBadId, "{}", "[]", kFineDate, "",
     "missing field `operator` at line 1 column 2"},
    {"an action missing a field", kBadId, kFineGroup, R"([{"Move":{}}])", kFineDate, "",
     "missing field `destination` at line 1 column 11"},
    {"an unknown action", kBadId, kFineGroup, R"(["Nope"])", kFineDate, "",
     "unknown variant `Nope`, expected one of `Move`, `Copy`, `Rename`, `Delete`, `GroupBy` at "
     "line 1 column 7"},
    {"an id that is not a UUID", "not-a-uuid", kFineGroup, "[]", kFineDate, "",
     "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], "
     "found `n` at 1"},
    {"a date that cannot be read", kBadId, kFineGroup, "[]", "last Tuesday", "",
     "input contains invalid characters"},
    {"a date out of range", kBadId, kFineGroup, "[]", "2024-13-06T10:20:30+00:00", "",
     "input is out of range"},
    {"a priority outside 32 bits", kBadId, kFineGroup, "[]", kFineDate,
     "UPDATE rules SET priority = 3000000000 WHERE name = 'bad'",
     "error occurred while decoding column \"priority\": out of range integral type conversion "
     "attempted"},
    {"a flag that is text", kBadId, kFineGroup, "[]", kFineDate,
     "UPDATE rules SET enabled = 'yes' WHERE name = 'bad'",
     "error occurred while decoding column \"enabled\": "},
    {"a name that is not text", kBadId, kFineGroup, "[]", kFineDate,
     "UPDATE rules SET name = x'626164' WHERE name = 'bad'",
     "error occurred while decoding column \"name\": "},
};

class DamagedRules : public CommandsFixture {
  protected:
    void SetUp() override {
        app_log = util::Log([this](const util::LogEvent& event) {
            if (event.level != util::LogLevel::Warn)
                return;
            const std::lock_guard lock(mutex);
            warnings.push_back(event.message);
        });
        CommandsFixture::SetUp();
        // Listed and not watched: only the test hands their files to the engine.
        for (const auto* folder : {&inbox, &other}) {
            fs::create_directories(*folder);
            ASSERT_TRUE(storage::insert_folder(pool(), model::new_uuid_v4(), folder->native(),
                                               model::now_utc()));
        }
    }

    void insert_damaged(const Damage& damage) {
        const auto inserted = pool().execute(
            "INSERT INTO rules (id, folder_id, name, enabled, priority, conditions, actions, "
            "created_at, modified_at) VALUES (?, ?, 'bad', 1, 0, ?, ?, ?, ?)",
            std::string(damage.id), inbox.native(), std::string(damage.conditions),
            std::string(damage.actions), std::string(damage.date), std::string(damage.date));
        ASSERT_TRUE(inserted) << inserted.error().message;
        if (*damage.afterwards != '\0') {
            ASSERT_TRUE(pool().execute(damage.afterwards));
        }
    }

    // A new file of `folder` through the engine, as the event loop hands one over: whether
    // a rule moved it out.
    bool moved(const fs::path& folder, const fs::path& to) {
        const std::string name = "file-" + std::to_string(++files) + ".txt";
        write_file(folder / name, "x");
        EXPECT_TRUE(app::process_file_guarded(state(), folder / name));
        return exists_here(to / name) && !exists_here(folder / name);
    }

    std::vector<std::string> warnings_naming(const std::string& id) {
        const std::lock_guard lock(mutex);
        std::vector<std::string> found;
        for (const auto& line : warnings)
            if (line.find(util::quoted(id)) != std::string::npos)
                found.push_back(line);
        return found;
    }

    fs::path inbox = temp / "inbox";
    fs::path other = temp / "other";
    std::mutex mutex;
    std::vector<std::string> warnings;  // guarded by mutex
    int files = 0;
};

TEST_F(DamagedRules, ADamagedRowStopsOnlyItselfAndIsNamedOnce) {
    // The damaged row is saved before the good rule of its folder, so that it comes first in
    // the engine's order of rules.
    const auto good_here =
        make_rule("good here", inbox, {model::Move{temp / "out-here"}}, extension_is("txt"));
    const auto good_there =
        make_rule("good there", other, {model::Move{temp / "out-there"}}, extension_is("txt"));
    for (const auto& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        ASSERT_TRUE(pool().execute("DELETE FROM rules"));
        insert_damaged(damage);
        save(good_here);
        save(good_there);

        // The listing reads first, so that the line is its reader's; the engine's date reader
        // is its own.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(answer("get_rules"),
                      "[" + rule_json(good_here) + "," + rule_json(good_there) + "]");
            EXPECT_TRUE(moved(inbox, temp / "out-here"));
            EXPECT_TRUE(moved(other, temp / "out-there"));
        }
        const auto named = warnings_naming(damage.id);
        ASSERT_EQ(named.size(), 1u);
        EXPECT_EQ(named[0].rfind("Rule " + util::quoted(damage.id) +
                                     " cannot be read and is passed over: " + damage.reason,
                                 0),
                  0u)
            << named[0];
        const std::lock_guard lock(mutex);
        warnings.clear();
    }
}

// The row mended is a rule like any other again; damaged anew, it is named anew.
TEST_F(DamagedRules, AMendedRowRunsAgainAndANewDamageIsNamedAgain) {
    auto bad = make_rule("bad", inbox, {model::Move{temp / "out-bad"}}, extension_is("txt"));
    save(bad);
    const std::string id = storage::stored_id(bad.id);
    const auto damage = [&](const char* conditions) {
        ASSERT_TRUE(pool().execute("UPDATE rules SET conditions = ? WHERE id = ?",
                                   std::string(conditions), id));
    };
    const auto stored = pool().fetch_all("SELECT conditions FROM rules");
    ASSERT_TRUE(stored && stored->size() == 1u);
    const std::string conditions = stored->front().get<std::string>("conditions").value();
    damage("{}");
    EXPECT_FALSE(moved(inbox, temp / "out-bad"));
    EXPECT_EQ(answer("get_rules"), "[]");
    EXPECT_EQ(warnings_naming(id).size(), 1u);

    damage(conditions.c_str());
    EXPECT_TRUE(moved(inbox, temp / "out-bad"));
    EXPECT_EQ(answer("get_rules"), "[" + rule_json(bad) + "]");

    damage("[");
    EXPECT_FALSE(moved(inbox, temp / "out-bad"));
    const auto named = warnings_naming(id);
    ASSERT_EQ(named.size(), 2u);
    EXPECT_NE(named[1].find("passed over: EOF while parsing"), std::string::npos) << named[1];
}

}  // namespace
}  // namespace dovrel::commands::testing
