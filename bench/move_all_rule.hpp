#pragma once
// A fresh database under `data` that watches `watched` with one rule, "Out", moving every file
// into `out`: the set-up of the benchmarks that time the watcher's road from event to log row.

#include <cstdio>
#include <filesystem>

#include "model/date_time.hpp"
#include "model/rule.hpp"
#include "model/uuid.hpp"
#include "storage/database.hpp"
#include "storage/folders_table.hpp"
#include "storage/rules_table.hpp"

namespace dovrel::bench {

inline bool seed_move_all(const std::filesystem::path& data, const std::filesystem::path& watched,
                          const std::filesystem::path& out) {
    auto pool = storage::init_database(data);
    if (!pool) {
        std::fprintf(stderr, "init_database: %s\n", pool.error().message.c_str());
        return false;
    }
    model::Rule rule;
    rule.id = model::new_uuid_v4();
    rule.folder_id = watched.native();
    rule.name = "Out";
    rule.actions.push_back(model::Move{out});  // the empty And matches every file
    rule.created_at = model::now_utc();
    rule.modified_at = rule.created_at;
    return storage::insert_folder(*pool, model::new_uuid_v4(), watched.native(), rule.created_at) &&
           storage::save_rule(*pool, rule);
}

}  // namespace dovrel::bench
