#pragma once
// The schema migrations built into the program, and the runner that brings a database up to
// date with them and keeps its record in the table `schema_migrations`.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "storage/db_error.hpp"
#include "storage/sqlite.hpp"
#include "util/sha384.hpp"

namespace dovrel::storage {

// Columns that a migration's script makes in one table: the table with these columns, or
// these columns added to a table that an earlier migration made.
struct SchemaPart {
    std::string_view table;
    std::span<const std::string_view> columns;
};

struct Migration {
    std::int64_t version;  // yyyymmddhhmmss; applied in ascending order
    std::string_view description;
    std::string_view sql;         // one script, run as a unit; CR LF line ends
    util::Sha384Digest checksum;  // SHA-384 of exactly the bytes of `sql`
    // What `sql` makes, which a database that records the migration as applied must hold
    // (storage/database_check.hpp); not stored.
    std::span<const SchemaPart> makes;
};

// The scripts' canonical copies are src/storage/migrations/*.sql; the bytes here must stay
// identical to them (a test holds them to it), since a database records each checksum and
// refuses to start once a script it applied has changed.
extern const std::array<Migration, 2> MIGRATIONS;

// The runner's record, and the read of what it records (one row per applied migration, in
// version order). Whoever reads the record before the runner on the same connection reads it
// with this very text, so that the statement is compiled once.
inline constexpr std::string_view kBookkeepingTable = "schema_migrations";
inline constexpr std::string_view kSelectAppliedMigrations =
    "SELECT version, checksum FROM schema_migrations ORDER BY version";

// Brings the database on `connection` up to date, in this order:
//   1. creates `schema_migrations` when missing;
//   2. fails when a recorded migration is marked unsuccessful, with
//      "migration V is partially applied; fix and remove row from `schema_migrations` table";
//   3. fails when a recorded version is not built in (a newer build wrote it), with
//      "migration V was previously applied but is missing in the resolved migrations";
//   4. for each built-in migration: a recorded one must have the same checksum, else
//      "migration V was previously applied but has been modified"; an unrecorded one is run
//      and its record inserted;
//   5. after the commit, each applied migration's execution time (nanoseconds from the start
//      of its script to the end of the commit) is recorded.
// Steps 1 to 4 are one transaction: a failure anywhere leaves the database as it was, with
// none of the pending migrations applied or recorded, and a database with nothing pending is
// only read.
// A failing script gives "while executing migration V: " and the database error; a failing
// bookkeeping statement, begin or commit gives "while executing migrations: " and the error.
// Runs on the caller's thread; takes no lock beyond SQLite's own.
[[nodiscard]] std::expected<void, DbError> run_migrations(Connection& connection);

}  // namespace dovrel::storage
