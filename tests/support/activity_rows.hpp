#pragma once
// Every row of the activity log, in the order the rows were written: what the tests of the
// engine and of the commands compare with what they expect.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "model/records.hpp"
#include "storage/pool.hpp"
#include "storage/records.hpp"

namespace dovrel::testing {

inline std::vector<model::ActivityLogEntry> activity_log_rows(const storage::DbPool& pool) {
    std::vector<model::ActivityLogEntry> entries;
    const auto rows = pool.fetch_all("SELECT * FROM activity_log ORDER BY id");
    EXPECT_TRUE(rows);
    if (!rows)
        return entries;
    for (const auto& row : *rows) {
        auto entry = storage::read_activity_log_row(row);
        EXPECT_TRUE(entry);
        if (entry)
            entries.push_back(std::move(*entry));
    }
    return entries;
}

}  // namespace dovrel::testing
