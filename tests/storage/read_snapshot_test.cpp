// Reads in one snapshot, and the connection going back whole when it ends.

#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "model/date_time.hpp"
#include "model/uuid.hpp"
#include "storage/database.hpp"
#include "storage/folders_table.hpp"
#include "storage/read_snapshot.hpp"
#include "storage/rules_table.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace dovrel::storage;
using dovrel::testing::TempFolder;

class ReadSnapshotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = init_database(tmp_.path());
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        pool_.emplace(std::move(*opened));
        ASSERT_TRUE(insert_folder(*pool_, dovrel::model::new_uuid_v4(), "/inbox",
                                  dovrel::model::now_utc()));
    }

    TempFolder tmp_;
    std::optional<DbPool> pool_;
};

TEST_F(ReadSnapshotTest, ReadsBothTablesAndGivesTheConnectionBackOutsideATransaction) {
    {
        auto snapshot = ReadSnapshot::begin(*pool_);
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message;
        EXPECT_TRUE(snapshot->connection().in_transaction());
        const auto paths = list_folder_paths(snapshot->connection());
        ASSERT_TRUE(paths.has_value());
        EXPECT_EQ(*paths, (std::vector<std::string>{"/inbox"}));
        const auto rules =
            load_rules(snapshot->connection(), dovrel::model::parse_date_time_strict);
        ASSERT_TRUE(rules.has_value());
        EXPECT_TRUE(rules->empty());
        snapshot->end();
        EXPECT_EQ(pool_->num_idle(), pool_->size());
        snapshot->end();  // again: nothing
    }
    // A connection given back inside a transaction would have been closed.
    EXPECT_EQ(pool_->size(), 1u);
    // Writes go on as before.
    EXPECT_TRUE(set_folder_enabled(*pool_, "/inbox", false).has_value());
}

TEST_F(ReadSnapshotTest, EndsWhenItGoesAndWhenItIsMovedFrom) {
    {
        auto snapshot = ReadSnapshot::begin(*pool_);
        ASSERT_TRUE(snapshot.has_value());
        auto moved = std::move(*snapshot);
        EXPECT_TRUE(moved.connection().in_transaction());
        EXPECT_EQ(pool_->num_idle(), 0u);
    }
    EXPECT_EQ(pool_->size(), 1u);
    EXPECT_EQ(pool_->num_idle(), 1u);
}

}  // namespace
