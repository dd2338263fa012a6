/*
 * Checks the migration list built into the program against the SQL scripts kept beside the
 * sources. The first test matches each entry's version, description, size, text and SHA-384
 * checksum against its file, and also against a fresh hash of the embedded text. The second test
 * applies the scripts one by one to an empty database and compares the columns each adds with the
 * tables and columns its entry claims to make. The third test requires CRLF line ends throughout,
 * a final line end, no tabs and no trailing spaces, and requires versions to rise.
 */
#include "storage/migrations.hpp"

#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "storage/sqlite.hpp"
#include "support/hex.hpp"
#include "support/temp_folder.hpp"
#include "util/sha384.hpp"

namespace {

using dovrel::storage::MIGRATIONS;
using dovrel::testing::read_file;

// The canonical copies of the scripts, beside the sources.
std::filesystem::path script_folder() {
    // Three parent_path steps climb from this file to tests/storage, then tests, then the tree's
    // root, before going down into src/storage/migrations; this relies on __FILE__ giving the
    // test's path within the tree.
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "src" /
           "storage" / "migrations";
}

using dovrel::testing::hex;

TEST(Migrations, EmbedTheScriptsByteForByteWithTheirChecksums) {
    struct Expected {
        std::int64_t version;
        const char* description;
        const char* file;
        std::size_t size;
        const char* sha384;  // as sha384sum prints it for the file
    };
    const Expected expected[] = {
        {20241213000000, "init", "20241213000000_init.sql", 1135,
         "c26499b66bccdec54510566a3153db1bc06285221ab8e6e8a8be2a26ac33c95fc8fc690247ae6ac131891c74"
         "02c5df2f"},
        {20241213000001, "add undone", "20241213000001_add_undone.sql", 66,
         "8176f101270054cdb4080204b88a30314e00c615c1e3d48f3e2b47f56652416ec4e7cf5ed4de9146c4dd8b35"
         "8361d2bb"},
    };
    // Asserting the count first keeps the indexed loop below from reading past the end of
    // expected.
    ASSERT_EQ(MIGRATIONS.size(), std::size(expected));
    for (std::size_t i = 0; i < MIGRATIONS.size(); ++i) {
        const auto& migration = MIGRATIONS[i];
        const auto& want = expected[i];
        SCOPED_TRACE(want.file);
        EXPECT_EQ(migration.version, want.version);
        EXPECT_EQ(migration.description, want.description);
        EXPECT_EQ(migration.sql.size(), want.size);
        // Compares the embedded text with the file on disk, so editing one without the other fails
        // here.
        EXPECT_EQ(std::string(migration.sql), read_file(script_folder() / want.file));
        // The recorded digest pins the checksum, and the next line recomputes it from the embedded
        // text, so a checksum left stale after a script changed cannot pass.
        EXPECT_EQ(hex(migration.checksum), want.sha384);
        EXPECT_EQ(dovrel::util::sha384(migration.sql), migration.checksum);
    }
}

// The columns of every table of the program, as "table.column".
std::set<std::string> columns_of(dovrel::storage::Connection& connection) {
    std::set<std::string> columns;
    auto rows = connection.fetch_all(
        "SELECT m.name AS t, p.name AS c FROM sqlite_master AS m, pragma_table_info(m.name) AS p "
        "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%'");
    // The streamed message is evaluated only when the check fails, so error() is never read on a
    // successful fetch.
    EXPECT_TRUE(rows.has_value()) << rows.error().message;
    for (const auto& row : *rows)
        columns.insert(*row.get<std::string>("t") + "." + *row.get<std::string>("c"));
    return columns;
}

// What the start's check asks of a database that records a migration is exactly what the
// migration's script makes.
TEST(Migrations, SayWhatTheirScriptsMake) {
    dovrel::testing::TempFolder tmp;
    auto connection = dovrel::storage::Connection::open(tmp.path() / "dovrel.db");
    ASSERT_TRUE(connection.has_value());
    for (const auto& migration : MIGRATIONS) {
        SCOPED_TRACE(migration.description);
        // Columns made by earlier migrations are already in before, so the set difference judges
        // each entry only on what its own script adds.
        const auto before = columns_of(*connection);
        ASSERT_TRUE(connection->execute_script(migration.sql).has_value());
        std::set<std::string> made;
        for (const auto& column : columns_of(*connection)) {
            if (!before.contains(column))
                made.insert(column);
        }
        std::set<std::string> said;
        // Each part names one table and its columns, and is flattened into the same "table.column"
        // form that columns_of produces.
        for (const auto& part : migration.makes) {
            for (const auto column : part.columns)
                said.insert(std::string(part.table) + "." + std::string(column));
        }
        EXPECT_EQ(said, made);
    }
}

TEST(Migrations, UseCrLfLineEndsOnly) {
    for (const auto& migration : MIGRATIONS) {
        const std::string_view sql = migration.sql;
        // A missing final CRLF ends the test at once, before the character scan runs.
        ASSERT_TRUE(sql.ends_with("\r\n")) << migration.version;
        for (std::size_t i = 0; i < sql.size(); ++i) {
            if (sql[i] == '\n') {
                // The i > 0 guard keeps a leading '\n' from reading before the start of the view.
                EXPECT_TRUE(i > 0 && sql[i - 1] == '\r') << migration.version << " at " << i;
            }
            if (sql[i] == '\r') {
                // The i + 1 bound stops a trailing '\r' from being read past the end.
                EXPECT_TRUE(i + 1 < sql.size() && sql[i + 1] == '\n') << migration.version;
            }
            EXPECT_NE(sql[i], '\t') << migration.version << " at " << i;
        }
        // Finding a space directly before a line end means that line has trailing whitespace.
        EXPECT_EQ(sql.find(" \r\n"), std::string_view::npos) << migration.version;
    }
    // Indexes 0 and 1 are in range because the first test requires exactly two entries.
    EXPECT_LT(MIGRATIONS[0].version, MIGRATIONS[1].version);
}

}  // namespace
