// Reads in one snapshot, and the connection going back whole when it ends.

#include <functional>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "model/date_time.hpp"
#include "model/uuid.hpp"
#include "storage/database.hpp"
#include "storage/folders_table.hpp"
#include "storage/read_snapshot.hpp"
#include "storage/rules_table.hpp"
#include "storage/sqlite.hpp"
#include "support/rules.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace dovrel::storage;
using dovrel::testing::TempFolder;

class ReadSnapshotTest : public ::testing::Test {
  protected:
    // The pool is placed in the optional only once init_database succeeds. One folder is inserted
    // so that list_folder_paths has a known row to return.
    void SetUp() override {
        auto opened = init_database(tmp_.path());
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        pool_.emplace(std::move(*opened));
        ASSERT_TRUE(insert_folder(*pool_, dovrel::model::new_uuid_v4(), "/inbox",
                                  dovrel::model::now_utc()));
    }

    // Declared before pool_, so the pool is destroyed before the temporary folder it lives in.
    TempFolder tmp_;
    std::optional<DbPool> pool_;
};

TEST_F(ReadSnapshotTest, ReadsBothTablesAndGivesTheConnectionBackOutsideATransaction) {
    {
        // Begin borrows a connection and leaves it inside an open transaction, which the next
        // check confirms.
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
        // Ending gives the connection back, which shows as every open connection being idle.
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
        // Moving the snapshot moves the open transaction with it; both objects are destroyed at
        // the end of this block.
        auto moved = std::move(*snapshot);
        EXPECT_TRUE(moved.connection().in_transaction());
        // No idle connection while moved is alive shows the single connection is still lent.
        EXPECT_EQ(pool_->num_idle(), 0u);
    }
    EXPECT_EQ(pool_->size(), 1u);
    // After both objects go, the connection is idle and still counted once, so it was returned
    // exactly once and not closed.
    EXPECT_EQ(pool_->num_idle(), 1u);
}

// The mark of a pool with one connection, so that every statement runs on the connection the
// mark is taken on, around one write each: a write of the kept tables changes it, whoever
// makes it; a commit of another connection changes it, whatever it writes; a log row written
// on the same connection does not.
TEST(ChangeMarkTest, ChangesWithTheKeptTablesAndWithEveryOtherConnectionsCommit) {
    TempFolder tmp;
    // A limit of one connection makes every pool statement and every snapshot run on the same
    // connection.
    auto opened = init_database(tmp.path(), PoolOptions{.max_connections = 1});
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    DbPool& pool = *opened;
    // Opened straight on the file, outside the pool, to stand for another connection's commits.
    auto outside = Connection::open(tmp.path() / kDatabaseFileName);
    ASSERT_TRUE(outside.has_value()) << outside.error().message;
    ASSERT_TRUE(
        insert_folder(pool, dovrel::model::new_uuid_v4(), "/inbox", dovrel::model::now_utc()));
    // The snapshot ends when the lambda returns, so its connection is back in the pool before the
    // next write borrows it.
    const auto mark = [&] {
        auto snapshot = ReadSnapshot::begin(pool);
        EXPECT_TRUE(snapshot.has_value());
        auto taken = snapshot->change_mark();
        EXPECT_TRUE(taken.has_value()) << taken.error().message;
        return *taken;
    };
    // Turns SQL into a write closure; the pointer is captured by value, so each closure stays
    // valid after this call returns.
    const auto own = [&](const char* sql) {
        return [&pool, sql] { ASSERT_TRUE(pool.execute(sql)) << sql; };
    };
    const auto other = [&](const char* sql) {
        return [&outside, sql] { ASSERT_TRUE(outside->execute_script(sql)) << sql; };
    };
    const char* const log_row =
        "INSERT INTO activity_log (rule_id, file_path, action_type, result, details, timestamp) "
        "VALUES (NULL, '/inbox/a', 'move', 'success', '', '2024-01-01T00:00:00+00:00')";
    // The cases run in order against one database: the folder "/other" added in the third case is
    // paused in the fourth and removed in the seventh.
    const struct {
        const char* name;
        std::function<void()> write;
        bool changes;
    } cases[] = {
        {"nothing", [] {}, false},
        {"a log row on the same connection", own(log_row), false},
        {"a folder added on the same connection",
         own("INSERT INTO watched_folders (id, path, mode, enabled, created_at) VALUES "
             "('0b0c1d6e-0000-4000-8000-000000000001', '/other', 'realtime', 1, 'x')"),
         true},
        {"a folder paused on the same connection",
         own("UPDATE watched_folders SET enabled = 0 WHERE path = '/other'"), true},
        {"a rule saved on the same connection",
         [&pool] { ASSERT_TRUE(save_rule(pool, dovrel::testing::make_rule("r", "/inbox", {}))); },
         true},
        {"every rule deleted on the same connection", own("DELETE FROM rules"), true},
        {"a folder removed by another connection",
         other("DELETE FROM watched_folders WHERE path = '/other'"), true},
        {"a log row written by another connection", other(log_row), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case compares the marks taken just before and just after its single write.
        const ChangeMark before = mark();
        c.write();
        EXPECT_EQ(mark() != before, c.changes);
    }
}

}  // namespace
