#pragma once
// A real database in a temporary folder, real folders beside it, and the means to write
// activity rows and rules, for the tests of the commands.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/date_time.hpp"
#include "model/records.hpp"
#include "model/rule.hpp"
#include "storage/activity_table.hpp"
#include "storage/database.hpp"
#include "storage/records.hpp"
#include "storage/rules_table.hpp"
#include "storage/stored_forms.hpp"
#include "support/temp_folder.hpp"

namespace dovrel::commands::testing {

namespace fs = std::filesystem;
using dovrel::testing::exists_here;
using dovrel::testing::read_file;
using dovrel::testing::TempFolder;
using dovrel::testing::write_file;

// 2024-05-06T10:20:30Z.
inline constexpr std::int64_t k20240506T102030 = 1'714'990'830;

class DatabaseFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        auto opened = storage::init_database(temp / "data");
        ASSERT_TRUE(opened) << opened.error().message;
        pool.emplace(std::move(*opened));
    }

    static model::Rule make_rule(std::string name, const fs::path& folder,
                                 std::vector<model::Action> actions = {},
                                 model::ConditionGroup conditions = {}) {
        model::Rule rule;
        rule.id = model::new_uuid_v4();
        rule.folder_id = folder.native();
        rule.name = std::move(name);
        rule.conditions = std::move(conditions);
        rule.actions = std::move(actions);
        rule.created_at = model::DateTime{1'700'000'000, 0};
        rule.modified_at = rule.created_at;
        return rule;
    }

    void save(const model::Rule& rule) const {
        const auto saved = storage::save_rule(*pool, rule);
        ASSERT_TRUE(saved) << saved.error().message;
    }

    // Appends a row and gives its id.
    std::int64_t log(std::optional<model::Uuid> rule_id, const std::string& file_path,
                     std::string_view action_type, const std::string& details,
                     model::DateTime at = model::DateTime{k20240506T102030, 500'000'000},
                     storage::ActivityResult result = storage::ActivityResult::Success) const {
        const auto id = storage::append_activity(
            *pool, storage::NewActivity{rule_id, file_path, action_type, result, details, at});
        EXPECT_TRUE(id) << id.error().message;
        return id.value_or(0);
    }

    std::vector<model::ActivityLogEntry> log_rows() const {
        std::vector<model::ActivityLogEntry> entries;
        const auto rows = pool->fetch_all("SELECT * FROM activity_log ORDER BY id");
        EXPECT_TRUE(rows);
        if (!rows)
            return entries;
        for (const auto& row : *rows) {
            auto entry = storage::read_activity_log_row(row);
            EXPECT_TRUE(entry);
            if (entry)
                entries.push_back(std::move(*entry));
        }
        return entries;
    }

    // The run id the page builds for a run whose newest row is at `at`.
    static std::string run_id(const std::optional<model::Uuid>& rule_id,
                              model::DateTime at = model::DateTime{k20240506T102030, 500'000'000}) {
        return (rule_id ? storage::stored_id(*rule_id) : std::string("manual")) + "-" +
               storage::stored_date_time(at);
    }

    TempFolder temp;
    std::optional<storage::DbPool> pool;
};

}  // namespace dovrel::commands::testing
