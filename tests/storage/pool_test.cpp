#include "storage/pool.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "storage/database.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace dovrel::storage;
using namespace std::chrono_literals;
using dovrel::testing::TempFolder;

// Callers assume opening succeeds; the EXPECT records the error message when it does not.
DbPool open_pool(const TempFolder& tmp, PoolOptions options = {}) {
    auto pool = DbPool::open(tmp.path() / "pool.db", options);
    EXPECT_TRUE(pool.has_value()) << pool.error().message;
    return std::move(*pool);
}

std::int64_t pragma(Connection& connection, const char* name) {
    auto rows = connection.fetch_all(std::string("PRAGMA ") + name);
    EXPECT_TRUE(rows.has_value());
    return *rows->front().get_at<std::int64_t>(0);
}

// A TEMP table lives only on the connection that made it, so it tells connections apart.
void mark(PooledConnection& connection) {
    ASSERT_TRUE(connection->execute_script("CREATE TEMP TABLE marker (x)").has_value());
}
bool marked(PooledConnection& connection) {
    // On a connection without the marker table the SELECT fails rather than returning no rows, so
    // has_value alone answers the question.
    return connection->fetch_all("SELECT * FROM temp.marker").has_value();
}

// Polls up to 10,000 times at 1 ms, about ten seconds, then asserts, so a condition that never
// comes true fails the test instead of hanging it.
void wait_until(const std::function<bool()>& condition) {
    for (int i = 0; i < 10'000 && !condition(); ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(condition());
}

TEST(DbPool, OpensOneConnectionAtOnceWithTheProgramsSettings) {
    TempFolder tmp;
    auto pool = open_pool(tmp);
    EXPECT_TRUE(std::filesystem::exists(tmp.path() / "pool.db"));
    // The pool already holds one open connection before anything is borrowed.
    EXPECT_EQ(pool.size(), 1u);
    EXPECT_EQ(pool.num_idle(), 1u);

    auto connection = pool.acquire();
    ASSERT_TRUE(connection.has_value());
    // The first * unwraps the acquire result and the second reaches the Connection inside the
    // PooledConnection.
    EXPECT_EQ(pragma(**connection, "foreign_keys"), 1);
    // The busy timeout is in milliseconds, so 5000 lets a locked database be retried for five
    // seconds.
    EXPECT_EQ(pragma(**connection, "busy_timeout"), 5000);
    EXPECT_EQ(pragma(**connection, "synchronous"), 2) << "SQLite's default FULL, left alone";
    auto journal = (*connection)->fetch_all("PRAGMA journal_mode");
    ASSERT_TRUE(journal.has_value());
    EXPECT_EQ(*journal->front().get_at<std::string>(0), "delete");
    EXPECT_EQ(pool.size(), 1u) << "the idle connection was handed out, none opened";
}

// With five connections lent and a 50 ms acquire timeout, a sixth acquire waits about 50 ms and
// then fails.
TEST(DbPool, ASixthBorrowerTimesOutWhileFiveAreLent) {
    TempFolder tmp;
    auto pool = open_pool(tmp, {.max_connections = 5, .acquire_timeout = 50ms});
    std::vector<PooledConnection> lent;
    for (int i = 0; i < 5; ++i) {
        auto connection = pool.acquire();
        ASSERT_TRUE(connection.has_value()) << connection.error().message;
        lent.push_back(std::move(*connection));
    }
    EXPECT_EQ(pool.size(), 5u);

    auto sixth = pool.acquire();
    ASSERT_FALSE(sixth.has_value());
    EXPECT_EQ(sixth.error().message, "pool timed out while waiting for an open connection");
    EXPECT_EQ(pool.num_waiting(), 0u) << "a borrower that gave up left the queue";

    // execute borrows a connection internally, so it hits the same timeout and reports the shared
    // message.
    auto statement = pool.execute("SELECT 1");
    ASSERT_FALSE(statement.has_value());
    EXPECT_EQ(statement.error().message, kPoolTimedOut);

    // Dropping the last lent handle returns its connection, and the next acquire takes it instead
    // of opening a sixth, so size stays 5.
    lent.pop_back();
    EXPECT_TRUE(pool.acquire().has_value());
    EXPECT_EQ(pool.size(), 5u);
}

TEST(DbPool, ServesWaitersInOrderOfArrival) {
    TempFolder tmp;
    auto pool = open_pool(tmp, {.max_connections = 2});
    // Held in an optional so that reset can give the connection back at a moment the test chooses.
    std::optional<PooledConnection> first = std::move(*pool.acquire());
    auto second = pool.acquire();
    ASSERT_TRUE(second.has_value());

    constexpr int kWaiters = 6;
    std::mutex order_mutex;
    std::vector<int> order;
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        // Each thread blocks in acquire. When it is served it records its index, and releasing the
        // lock and then the connection at the end of the lambda passes the connection to the next
        // waiter.
        threads.emplace_back([&pool, &order_mutex, &order, i] {
            auto connection = pool.acquire();
            ASSERT_TRUE(connection.has_value());
            std::lock_guard lock(order_mutex);
            order.push_back(i);
        });
        // The next waiter only starts once this one stands in the queue.
        wait_until([&] { return pool.num_waiting() == static_cast<std::size_t>(i) + 1; });
    }
    // Second is held until the end, so only this one connection circulates. Waiters are therefore
    // served one at a time, and any break in first-come order would show up in the recorded
    // sequence.
    first.reset();  // gives its connection back
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // No third connection was opened for the waiters.
    EXPECT_EQ(pool.size(), 2u);
}

TEST(DbPool, ReusesAnIdleConnectionUntilItsLimitsPass) {
    {
        SCOPED_TRACE("within the limits");
        TempFolder tmp;
        auto pool = open_pool(tmp);
        {
            auto connection = pool.acquire();
            mark(*connection);
        }
        auto again = pool.acquire();
        EXPECT_TRUE(marked(*again));
    }
    struct Case {
        const char* name;
        PoolOptions options;
    };
    // Each limit is 1 ms, and the 5 ms sleep below exceeds it, so the marked connection must not
    // come back.
    const Case cases[] = {
        {"idle too long", {.idle_timeout = 1ms}},
        {"lived too long", {.max_lifetime = 1ms}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        auto pool = open_pool(tmp, c.options);
        {
            auto connection = pool.acquire();
            mark(*connection);
        }
        std::this_thread::sleep_for(5ms);
        auto again = pool.acquire();
        ASSERT_TRUE(again.has_value());
        EXPECT_FALSE(marked(*again));
        // A size of 1 with an unmarked connection shows the old one was closed, not kept beside
        // the new one.
        EXPECT_EQ(pool.size(), 1u);
    }
}

TEST(DbPool, HandsAConnectionStraightToAWaiterWithoutCountingItsLoanAsIdleTime) {
    TempFolder tmp;
    // A single connection and a 20 ms idle timeout, against a 60 ms loan below. If time spent lent
    // out counted as idle, the connection would be closed on return.
    auto pool = open_pool(tmp, {.max_connections = 1, .idle_timeout = 20ms});
    std::optional<PooledConnection> lent = std::move(*pool.acquire());
    mark(*lent);

    // Stays empty if the waiter's assert fired before it could answer.
    std::optional<bool> same_connection;
    std::thread waiter([&] {
        auto connection = pool.acquire();
        ASSERT_TRUE(connection.has_value());
        same_connection = marked(*connection);
    });
    wait_until([&] { return pool.num_waiting() == 1; });
    // Lent out, and so never idle, for longer than the idle time-out.
    std::this_thread::sleep_for(60ms);
    lent.reset();
    waiter.join();
    ASSERT_TRUE(same_connection.has_value());
    EXPECT_TRUE(*same_connection) << "a busy connection was closed as if it had been idle";
}

TEST(DbPool, ClosesIdleConnectionsInTheBackground) {
    TempFolder tmp;
    auto pool = open_pool(tmp, {.idle_timeout = 1ms});
    {
        // Two connections are borrowed at once so the pool grows to two, and both return idle when
        // the block ends.
        auto a = pool.acquire();
        auto b = pool.acquire();
    }
    // Size drops to zero without any further acquire, so the closing happens without a call from
    // the test.
    wait_until([&] { return pool.size() == 0; });
    EXPECT_EQ(pool.num_idle(), 0u);
    EXPECT_TRUE(pool.execute("SELECT 1").has_value()) << "opens again on demand";
}

TEST(DbPool, ClosesAConnectionGivenBackInsideATransaction) {
    TempFolder tmp;
    auto pool = open_pool(tmp);
    ASSERT_TRUE(pool.execute("CREATE TABLE t (x)").has_value());
    {
        auto connection = pool.acquire();
        // BEGIN with no COMMIT leaves the transaction open when the connection goes back at the
        // end of the block.
        ASSERT_TRUE((*connection)->execute_script("BEGIN; INSERT INTO t VALUES (1)").has_value());
        mark(*connection);
    }
    auto next = pool.acquire();
    EXPECT_FALSE((*next)->in_transaction());
    // No marker means the next acquire got a new connection, so the returned one was closed.
    EXPECT_FALSE(marked(*next));
    auto rows = (*next)->fetch_all("SELECT x FROM t");
    ASSERT_TRUE(rows.has_value());
    EXPECT_TRUE(rows->empty()) << "the open transaction was rolled back";
}

TEST(DbPool, ServesManyThreadsWithAtMostFiveConnections) {
    // In memory when the machine has it: the pool is under test, not the disk, and a
    // flush that is slow under a busy disk could outlast SQLite's busy time-out.
    TempFolder tmp(std::filesystem::is_directory("/dev/shm")
                       ? std::filesystem::path("/dev/shm")
                       : std::filesystem::temp_directory_path());
    auto pool = init_database(tmp.path());
    ASSERT_TRUE(pool.has_value());
    constexpr int kThreads = 16;
    constexpr int kInserts = 20;
    std::atomic<int> failures = 0;
    std::atomic<std::size_t> most_open = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kInserts; ++i) {
                auto connection = pool->acquire();
                if (!connection) {
                    ++failures;
                    continue;
                }
                std::size_t open = pool->size();
                // On failure compare_exchange_weak loads the current value into seen, so the loop
                // keeps trying only while this thread's count is still the larger; most_open ends
                // as the highest size any thread saw.
                for (std::size_t seen = most_open; open > seen;)
                    most_open.compare_exchange_weak(seen, open);
                auto inserted = (*connection)
                                    ->execute(
                                        "INSERT INTO activity_log (rule_id, file_path, "
                                        "action_type, result, details, "
                                        "timestamp) VALUES (NULL, ?, 'move', 'success', '', 't')",
                                        "/f/" + std::to_string(t) + "/" + std::to_string(i));
                if (!inserted)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_LE(most_open.load(), 5u);
    auto rows = pool->fetch_all("SELECT count(*) FROM activity_log");
    ASSERT_TRUE(rows.has_value());
    // 16 threads each inserting 20 rows give 320 rows when no insert was lost.
    EXPECT_EQ(*rows->front().get_at<std::int64_t>(0), kThreads * kInserts);
}

TEST(DbPool, ReportsAFileThatCannotBeOpened) {
    TempFolder tmp;
    // The "missing" folder is never created, so SQLite cannot create the file inside it.
    auto pool = DbPool::open(tmp.path() / "missing" / "pool.db", {});
    ASSERT_FALSE(pool.has_value());
    EXPECT_EQ(pool.error().message,
              "error returned from database: (code: 14) unable to open database file");
    EXPECT_EQ(pool.error().code, 14);
}

}  // namespace
