/*
 * Exercises the SQLite Connection wrapper directly. It covers how C++ values bind to SQLite
 * storage classes, how typed getters decode columns by position and report range or type errors,
 * and the message format for database errors. It also checks that prepare accepts only one
 * statement while execute_script accepts several, that a cached prepared statement keeps no
 * bindings from its last use, and that the cache recompiles statements it has evicted. The fixture
 * opens a fresh file per test, and the last test opens by a bare name in a changed working
 * directory.
 */
#include "storage/sqlite.hpp"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace dovrel::storage;
using dovrel::testing::TempFolder;

class Sqlite : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = Connection::open(tmp_.path() / "test.db");
        ASSERT_TRUE(opened.has_value());
        db_.emplace(std::move(*opened));
    }

    // Returns the first row of the result. Callers use it only for queries that yield one row.
    Row single(std::string_view sql) {
        auto rows = db_->fetch_all(sql);
        EXPECT_TRUE(rows.has_value()) << rows.error().message;
        return rows->at(0);
    }

    TempFolder tmp_;
    std::optional<Connection> db_;
};

TEST_F(Sqlite, BindsEachTypeToItsStorageClass) {
    // Each typeof column sits just before the value it describes. Columns 0 and 1 show true as
    // integer 1, columns 2 and 3 show the int64, and column 4 shows nullptr as null. Columns 5 to
    // 8 show the C string and the std::string as text. Column 9 shows the empty optional as null,
    // column 10 the empty Blob, columns 11 and 12 the two-byte Blob, and column 13 shows 2.5 as
    // real.
    auto rows = db_->fetch_all(
        "SELECT typeof(?1), ?1, typeof(?2), ?2, typeof(?3), typeof(?4), ?4, typeof(?5), ?5, "
        "typeof(?6), typeof(?7), typeof(?8), ?8, typeof(?9)",
        true, std::int64_t{-7}, nullptr, "text", std::string("str"), std::optional<std::string>(),
        Blob{}, Blob{0x00, 0xff}, 2.5);
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    const Row& r = rows->at(0);
    EXPECT_EQ(*r.get_at<std::string>(0), "integer");
    EXPECT_EQ(*r.get_at<std::int64_t>(1), 1);
    EXPECT_EQ(*r.get_at<std::int64_t>(3), -7);
    EXPECT_EQ(*r.get_at<std::string>(4), "null");
    EXPECT_EQ(*r.get_at<std::string>(6), "text");
    EXPECT_EQ(*r.get_at<std::string>(8), "str");
    EXPECT_EQ(*r.get_at<std::string>(9), "null");
    EXPECT_EQ(*r.get_at<std::string>(10), "blob") << "an empty blob is not NULL";
    EXPECT_EQ(*r.get_at<Blob>(12), (Blob{0x00, 0xff}));
    EXPECT_EQ(*r.get_at<std::string>(13), "real");
}

TEST_F(Sqlite, BindsEmptyTextAsTextNotNull) {
    // An empty view may carry no pointer at all; it is still the empty text.
    auto rows = db_->fetch_all("SELECT typeof(?1), ?1, typeof(?2), typeof(?3)", std::string_view(),
                               std::string(), std::optional<std::string>(""));
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    const Row& r = rows->at(0);
    EXPECT_EQ(*r.get_at<std::string>(0), "text");
    EXPECT_EQ(r.value_at(1), Value(std::string()));
    EXPECT_EQ(*r.get_at<std::string>(2), "text");
    EXPECT_EQ(*r.get_at<std::string>(3), "text");
}

TEST_F(Sqlite, KeepsTextBytesAndNulsIntact) {
    // Four bytes with a NUL in the middle and a byte that is not valid UTF-8. They read back
    // equal, so the bind uses the string's length rather than stopping at the NUL.
    const std::string text("a\0b\xff", 4);
    auto rows = db_->fetch_all("SELECT ? AS t", text);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(*rows->at(0).get<std::string>("t"), text);
}

TEST_F(Sqlite, DecodesColumnsByPositionWithTheirLimits) {
    // Column 2 holds 2147483648, one past INT32_MAX. It fits in a SQLite integer but not in
    // int32_t, so get_at<int32_t> reports a range error while columns 0 and 1, the exact limits,
    // decode.
    const Row r = single("SELECT 2147483647, -2147483648, 2147483648, 7, -1, 0, 'x'");
    EXPECT_EQ(*r.get_at<std::int32_t>(0), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(*r.get_at<std::int32_t>(1), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(r.get_at<std::int32_t>(2).error().message,
              "error occurred while decoding column 2: out of range integral type conversion "
              "attempted");
    // Any nonzero integer reads as true for bool, including 7 and -1. Only 0 reads as false.
    EXPECT_TRUE(*r.get_at<bool>(3));
    EXPECT_TRUE(*r.get_at<bool>(4));
    EXPECT_FALSE(*r.get_at<bool>(5));
    EXPECT_EQ(r.get_at<std::int64_t>(6).error().message,
              "error occurred while decoding column 6: mismatched types: expected INTEGER, found "
              "TEXT");
    // The row has columns 0 to 6, so index 7 is past the end and is reported with the column
    // count, not a type error.
    EXPECT_EQ(r.get_at<std::string>(7).error().message,
              "no column at index 7: the row has 7 columns");
}

// The code in the message is SQLite's extended result code. 1 is the plain error code, 1299 is the
// NOT NULL constraint code, and 25 is the range code for a bind index the statement does not have.
TEST_F(Sqlite, ReportsDatabaseErrorsWithTheExtendedCode) {
    struct Case {
        const char* sql;
        const char* expected;
    };
    ASSERT_TRUE(db_->execute_script("CREATE TABLE t (x TEXT NOT NULL UNIQUE)").has_value());
    const Case cases[] = {
        {"SELECT * FROM nowhere", "error returned from database: (code: 1) no such table: nowhere"},
        {"INSERT INTO t VALUES (NULL)",
         "error returned from database: (code: 1299) NOT NULL constraint failed: t.x"},
    };
    for (const auto& c : cases) {
        auto result = db_->execute(c.sql);
        ASSERT_FALSE(result.has_value()) << c.sql;
        EXPECT_EQ(result.error().message, c.expected);
    }
    auto statement = db_->prepare("SELECT ?");
    ASSERT_TRUE(statement.has_value());
    // "SELECT ?" has one parameter, so index 2 is out of range, and bind reports it as a database
    // error rather than failing later.
    auto bound = statement->bind(2, "x");
    ASSERT_FALSE(bound.has_value());
    EXPECT_EQ(bound.error().message,
              "error returned from database: (code: 25) column index out of range");
}

TEST_F(Sqlite, RefusesStatementTextThatHoldsMoreThanOneStatement) {
    // The refusal is checked twice, so asking again for the same text is refused too.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto statement = db_->prepare("CREATE TABLE a (x); CREATE TABLE b (x)");
        ASSERT_FALSE(statement.has_value()) << "attempt " << attempt;
        EXPECT_EQ(statement.error().message, "the statement text holds more than one statement");
    }
    // A trailing semicolon with whitespace after it counts as one statement. execute_script
    // accepts two statements with a SQL comment and CRLF line ends, and the following SELECT shows
    // both tables were made.
    EXPECT_TRUE(db_->prepare("SELECT 1;  \n").has_value());
    EXPECT_TRUE(
        db_->execute_script("CREATE TABLE a (x); -- one\r\nCREATE TABLE b (x);\r\n").has_value());
    EXPECT_TRUE(db_->execute("SELECT * FROM a, b").has_value());
}

TEST_F(Sqlite, ACachedStatementStartsAfreshEachTime) {
    ASSERT_TRUE(db_->execute_script("CREATE TABLE t (a, b)").has_value());
    // The second call binds only the first parameter. Row a=3 reads b as NULL, so a reused
    // statement has its earlier bindings cleared.
    ASSERT_TRUE(db_->execute("INSERT INTO t VALUES (?, ?)", 1, 2).has_value());
    // The same text again with one value bound: the second parameter is NULL, not 2.
    ASSERT_TRUE(db_->execute("INSERT INTO t VALUES (?, ?)", 3).has_value());
    auto rows = db_->fetch_all("SELECT a, b FROM t ORDER BY a");
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ(rows->at(1).value_at(1), Value(std::monostate{}));

    // More distinct statements than the cache holds: the oldest are dropped and compiled
    // again when needed.
    for (int round = 0; round < 2; ++round) {
        // Each i gives a distinct text and the sum checks i + 1. The second round asks again for
        // texts the first round pushed out of the cache, so evicted statements must compile again
        // and still give the right answer.
        for (std::size_t i = 0; i < kStatementCacheCapacity + 20; ++i) {
            auto rows = db_->fetch_all("SELECT " + std::to_string(i) + " + ?", 1);
            ASSERT_TRUE(rows.has_value());
            ASSERT_EQ(*rows->at(0).get_at<std::int64_t>(0), static_cast<std::int64_t>(i) + 1);
        }
    }
}

TEST(SqliteOpen, TakesANameThatLooksLikeAUriAsAPlainFileName) {
    TempFolder tmp;
    // Changes the working directory for its own lifetime and restores it in the destructor, so an
    // ASSERT that leaves the block early still restores it.
    struct WorkingDir {
        fs::path old = fs::current_path();
        explicit WorkingDir(const fs::path& dir) { fs::current_path(dir); }
        ~WorkingDir() { fs::current_path(old); }
    };
    {
        WorkingDir in_tmp(tmp.path());
        // The name looks like an SQLite URI with a percent escape and a read-only mode. Being able
        // to create a table shows the mode part was not applied.
        auto connection = Connection::open("file:data%41.db?mode=ro");
        ASSERT_TRUE(connection.has_value()) << connection.error().message;
        EXPECT_TRUE(connection->execute_script("CREATE TABLE t (x)").has_value())
            << "opened for writing";
    }
    // Runs after the inner block has closed the connection and restored the directory. The folder
    // holds one file whose name is the literal text passed to open, with "%41" left undecoded.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"file:data%41.db?mode=ro"});
}

}  // namespace
