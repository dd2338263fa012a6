#pragma once
// Rows of the `rules` table that cannot be decoded (a column of another type, an id that is
// not a UUID, conditions or actions that do not read, a date that does not parse): each is
// passed over by whoever reads the table (the engine's rule cache, the listing for the
// page), every other rule stays in force, and each is named once on the log, so that the
// user learns which rule is gone without a line for every file or every listing.
//
// Threading: DamagedRuleNotes is shared (the rule cache keeps it, in app::AppState); every
// member is thread-safe. The others are pure functions, any thread.

#include <expected>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/row.hpp"
#include "storage/rules_table.hpp"
#include "util/log.hpp"

namespace dovrel::engine {

inline constexpr std::string_view kRulesTarget = "dovrel_lib::rules";

// One row that cannot be decoded: its id as stored, the reader's text, and the row's values.
struct DamagedRule {
    std::string id;
    std::string reason;
    std::vector<storage::Value> values;
};

// The id of a `rules` row as it stands in the table, to name the row by: its text as stored
// (a UUID or not), an integer's digits, or "(none)" when the row has no readable id.
[[nodiscard]] std::string stored_rule_id(const storage::Row& row);

// The damaged rows among `rows`, each decoded as `outcomes` says (same order, same length).
[[nodiscard]] std::vector<DamagedRule> damaged_rules(
    const std::vector<storage::Row>& rows,
    const std::vector<std::expected<model::Rule, storage::DbError>>& outcomes);

// The line that names a damaged row: "Rule \"ID\" cannot be read and is passed over: REASON".
[[nodiscard]] std::string damaged_rule_text(const DamagedRule& rule);

// What has been named already, so that each damaged row is named once while the program
// runs: a row is known by its values, so it is not named again however often the table is
// read, by the engine or by a listing (whose date readers differ, and so may their texts);
// once it is changed and still cannot be decoded, it is named anew.
class DamagedRuleNotes {
  public:
    // Raises WARN (target kRulesTarget) with damaged_rule_text for each of `rules` not named
    // before.
    void name_new(const util::Log& log, const std::vector<DamagedRule>& rules);

  private:
    std::mutex mutex_;
    std::set<std::vector<storage::Value>> named_;  // guarded by mutex_
};

}  // namespace dovrel::engine
