#pragma once
// A real database in a temporary folder with a watched folder beside it, and the means to
// store rules and read back the activity log, for the tests of the engine's database side.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/rule.hpp"
#include "storage/database.hpp"
#include "storage/folders_table.hpp"
#include "storage/rules_table.hpp"
#include "support/activity_rows.hpp"
#include "support/rules.hpp"
#include "support/temp_folder.hpp"

namespace dovrel::engine::testing {

class EngineFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        auto opened = storage::init_database(temp / "data");
        ASSERT_TRUE(opened) << opened.error().message;
        pool.emplace(std::move(*opened));
        watched = temp / "watched";
        std::filesystem::create_directories(watched);
        add_folder(watched);
    }

    void add_folder(const std::filesystem::path& folder) const {
        const auto added =
            storage::insert_folder(*pool, model::new_uuid_v4(), folder.native(), model::now_utc());
        ASSERT_TRUE(added) << added.error().message;
    }

    // A rule of `folder` whose root group is `conditions` (support/rules.hpp).
    static model::Rule make_rule(std::string name, const std::filesystem::path& folder,
                                 std::vector<model::Action> actions,
                                 model::ConditionGroup conditions = {}) {
        return dovrel::testing::make_rule(std::move(name), folder, std::move(actions),
                                          std::move(conditions));
    }

    void save(const model::Rule& rule) const {
        const auto saved = storage::save_rule(*pool, rule);
        ASSERT_TRUE(saved) << saved.error().message;
    }

    std::vector<model::ActivityLogEntry> log_rows() const {
        return dovrel::testing::activity_log_rows(*pool);
    }

    dovrel::testing::TempFolder temp;
    std::optional<storage::DbPool> pool;
    std::filesystem::path watched;
};

}  // namespace dovrel::engine::testing
