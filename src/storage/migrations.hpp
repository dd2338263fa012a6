#pragma once
// The schema migrations built into the program, and the runner that brings a database up to
// date with them and keeps its record in the table `schema_migrations`.

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

#include "storage/db_error.hpp"
#include "storage/sqlite.hpp"
#include "util/sha384.hpp"

namespace dovrel::storage {

struct Migration {
    std::int64_t version;  // yyyymmddhhmmss; applied in ascending order
    std::string_view description;
    std::string_view sql;         // one script, run as a unit; CR LF line ends
    util::Sha384Digest checksum;  // SHA-384 of exactly the bytes of `sql`
};

// The scripts' canonical copies are src/storage/migrations/*.sql; the bytes here must stay
// identical to them (a test holds them to it), since a database records each checksum and
// refuses to start once a script it applied has changed.
extern const std::array<Migration, 2> MIGRATIONS;

// Brings the database on `connection` up to date, in this order:
//   1. creates `schema_migrations` when missing;
//   2. fails when a recorded migration is marked unsuccessful, with
//      "migration V is partially applied; fix and remove row from `schema_migrations` table";
//   3. fails when a recorded version is not built in (a newer build wrote it), with
//      "migration V was previously applied but is missing in the resolved migrations";
//   4. for each built-in migration: a recorded one must have the same checksum, else
//      "migration V was previously applied but has been modified"; an unrecorded one is run
//      in its own transaction together with the insert of its record, and its execution
//      time (nanoseconds) is recorded after the commit.
// A failing script gives "while executing migration V: " and the database error; a failing
// bookkeeping statement, begin or commit gives "while executing migrations: " and the error.
// A failed migration leaves nothing of itself behind; those before it stay applied.
// Runs on the caller's thread; takes no lock beyond SQLite's own.
[[nodiscard]] std::expected<void, DbError> run_migrations(Connection& connection);

}  // namespace dovrel::storage
