#pragma once
// The `rules` table in model types: saving a whole rule, deleting one by its id text, and
// reading every row back as a Rule. The statements and their bind orders live here and
// nowhere else.
//
// Blocking: each function runs one statement on a connection borrowed from `pool` for that
// statement alone, on the calling thread (never the window's thread), outside any
// transaction. Any thread; nothing is kept between calls.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/date_time.hpp"
#include "model/rule.hpp"
#include "storage/db_error.hpp"
#include "storage/pool.hpp"
#include "storage/row.hpp"
#include "storage/sqlite.hpp"

namespace dovrel::storage {

// How the stored `created_at` and `modified_at` texts are read: the caller's choice, e.g.
// model::parse_date_time_strict (a listing for the page) or
// model::parse_date_time_lenient_utc (the engine). On failure it gives its explanation.
using StoredDateReader = std::expected<model::DateTime, std::string> (*)(std::string_view);

// One `rules` row as a Rule, in exactly these steps, the first failure ending it:
//   1-6   read conditions, actions, id, created_at, modified_at (text), enabled (boolean);
//   7     parse the id text as a UUID (any form the rule JSON accepts): fails with the
//         UUID reader's explanation alone, e.g. "invalid character: expected an optional
//         prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `n` at 1";
//   8-10  read folder_id, name (text), priority (32-bit integer);
//   11-12 decode conditions, then actions, with the rule JSON readers: fails with the
//         reader's message, position suffix included (counted within the column's text);
//   13-14 read created_at, then modified_at, with `read_date`: fails with its explanation.
// A column failure is the row reader's (kind Column, see storage/row.hpp); the others are of
// kind StoredValue.
[[nodiscard]] std::expected<model::Rule, DbError> decode_rule_row(const Row& row,
                                                                  StoredDateReader read_date);

// Every row of `rules` in table order (rowid order: the order of their last save, which is
// the engine's first-match order), each decoded by decode_rule_row or its error. Every row
// is fetched before any is decoded, so the list is the table at one moment. What an
// undecodable row means is the caller's: the engine and the listing for the page pass over
// it and name it (engine/damaged_rules.hpp). Fails with the statement's error.
[[nodiscard]] std::expected<std::vector<std::expected<model::Rule, DbError>>, DbError> load_rules(
    const DbPool& pool, StoredDateReader read_date);

// What the latest load through it decoded, so that a row read again unchanged (every column
// the same value, byte for byte) is not decoded again: for the engine, which reads the whole
// table again whenever the database may have changed, most often for a change elsewhere
// (engine/rule_cache.hpp). The table is still read every time, and a row that changed in any
// way is decoded afresh. One user at a time (not thread-safe); it keeps one copy of the rows
// and rules of the latest load.
class RuleRowMemo {
  public:
    // Takes the rows of one load: each is decoded by decode_rule_row(row, read_date), or has
    // the same outcome as an identical row of the previous load. Gives the outcomes in row
    // order, valid until the next call.
    const std::vector<std::expected<model::Rule, DbError>>& decode_all(std::vector<Row> rows,
                                                                       StoredDateReader read_date);
    // The rows of the latest load, in the order of its outcomes.
    const std::vector<Row>& rows() const { return rows_; }

  private:
    std::optional<std::size_t> find(const Row& row, std::size_t place) const;

    StoredDateReader read_date_ = nullptr;
    std::vector<Row> rows_;
    std::vector<std::expected<model::Rule, DbError>> outcomes_;
    std::vector<bool> taken_;  // outcomes of the previous load already taken over
};

// load_rules on a connection of the caller's (e.g. a ReadSnapshot's).
[[nodiscard]] std::expected<std::vector<std::expected<model::Rule, DbError>>, DbError> load_rules(
    Connection& connection, StoredDateReader read_date);

// load_rules, decoding through `memo`; the outcomes stay in `memo`, valid until its next load.
[[nodiscard]] std::expected<const std::vector<std::expected<model::Rule, DbError>>*, DbError>
load_rules(const DbPool& pool, StoredDateReader read_date, RuleRowMemo& memo);
[[nodiscard]] std::expected<const std::vector<std::expected<model::Rule, DbError>>*, DbError>
load_rules(Connection& connection, StoredDateReader read_date, RuleRowMemo& memo);

// Saves the whole rule: id (lower-case hyphenated), folder_id, name, enabled (1 or 0),
// priority, conditions and actions (compact JSON, written before the statement runs), and
// created_at, modified_at in the stored date-time form. An existing row of that id is
// replaced: deleted first, so its activity-log rows lose their rule_id and the rule moves
// to the end of the table order. Fails with the action-list writer's message (kind
// StoredValue; nothing stored), or the statement's error (table unchanged).
[[nodiscard]] std::expected<void, DbError> save_rule(const DbPool& pool, const model::Rule& rule);

// Deletes the row whose id equals `id` as text, exactly (not parsed, not case-folded); its
// activity-log rows stay with rule_id NULL. Gives the number of rows deleted (0 or 1).
[[nodiscard]] std::expected<std::int64_t, DbError> delete_rule(const DbPool& pool,
                                                               std::string_view id);

}  // namespace dovrel::storage
