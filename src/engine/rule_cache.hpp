#pragma once
// The watched folders and the stored rules as the engine uses them for a file, kept from one
// file to the next until the tables change.
//
// RuleCache::current looks, for every file, whether the `rules` or `watched_folders` table
// may have changed since it last read them (storage::ChangeMark: SQLite's data version,
// which every commit of another connection changes, this program's or an outside tool's, and
// the rows of those tables that the reading connection itself changed). Only then does it
// read and decode them again; rows that did not change are not decoded again
// (storage::RuleRowMemo). So a rule or folder saved, deleted or changed by anyone is in force
// from the next file on, and a file whose tables did not change costs one look, not two
// table reads. A look that sees another connection's commit of any table (a log row written
// on another pooled connection) reads both tables again: the data version does not say which
// table a commit changed.
//
// One RuleCache serves one pool: the marks of two pools do not compare.
//
// Threading: RuleCache is shared (it lives in app::AppState); every member is thread-safe.
// A call that reads the tables again holds the cache's lock while it reads and decodes, so
// other callers wait for those tables rather than read them too. The tables it hands out are
// immutable and stay valid while held, whatever is read later.

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/damaged_rules.hpp"
#include "model/rule.hpp"
#include "storage/pool.hpp"
#include "storage/read_snapshot.hpp"
#include "storage/rules_table.hpp"
#include "util/log.hpp"

namespace dovrel::engine {

// One watched folder with the rules that belong to it.
struct FolderRules {
    std::filesystem::path folder;           // the `path` text as stored
    std::vector<const model::Rule*> rules;  // into KeptTables::rules
};

// Both tables at one moment, decoded.
struct KeptTables {
    KeptTables() = default;
    KeptTables(const KeptTables&) = delete;  // the views and pointers point into it
    KeptTables& operator=(const KeptTables&) = delete;

    // Every rule that could be decoded, in table order (the order of their last save). A row
    // that could not be (its columns, its id, its two JSON texts, or its dates, which must
    // carry a zero offset) is passed over: it stops only itself (engine/damaged_rules.hpp).
    std::vector<model::Rule> rules;
    // Every folder, paused ones included, in the table's scan order (ascending byte order of
    // the path text), each with its enabled rules in table order: those whose folder_id is
    // the folder in another spelling or the same (util::folder_form).
    std::vector<FolderRules> folders;

    // The first folder that holds `path` (util::path_inside), or none.
    const FolderRules* folder_of(std::string_view path) const;
};

// Builds the tables from the folder list and the decoded rules rows, passing over the rows
// that could not be decoded.
std::shared_ptr<const KeptTables> build_kept_tables(
    std::vector<std::string> folder_paths,
    const std::vector<std::expected<model::Rule, storage::DbError>>& rules);

class RuleCache {
  public:
    // The tables as they stand now: the kept ones when the tables did not change, else both
    // read again in one read snapshot, which ends before this returns. Fails when a look or a
    // read fails (the pool's time-out, SQLite's error, a folder `path` that is not text);
    // such a failure is not kept, so the next call reads again. A rule row that cannot be
    // decoded is no failure here: the tables hold every other rule, and the row is named on
    // `log` once (damaged_rule_notes).
    [[nodiscard]] std::expected<std::shared_ptr<const KeptTables>, storage::DbError> current(
        const storage::DbPool& pool, const util::Log& log = {});

    // The damaged rows named so far, shared with the listing of the rules for the page, so
    // that a row is named once whoever reads it first.
    DamagedRuleNotes& damaged_rule_notes() { return damaged_; }

  private:
    DamagedRuleNotes damaged_;
    std::mutex mutex_;
    std::shared_ptr<const KeptTables> tables_;  // guarded by mutex_
    storage::ChangeMark mark_;                  // of tables_; guarded by mutex_
    storage::RuleRowMemo memo_;                 // guarded by mutex_
};

}  // namespace dovrel::engine
