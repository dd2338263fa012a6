#pragma once
// The back end started headless on a real database in a temporary folder, with real watched
// folders, and the means to store folders and rules and to see what the engine did.
//
// Every watched folder that a test starts with holds a rule, first in its list, that moves
// "*.flush" files out to `flushed`; settle() drops such files in and waits until they are
// out. The event loop takes events in order, so once they are out every change made before
// has been handled.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/setup.hpp"
#include "model/rule.hpp"
#include "model/rule_json.hpp"
#include "storage/database.hpp"
#include "storage/folders_table.hpp"
#include "storage/records.hpp"
#include "storage/rules_table.hpp"
#include "storage/stored_forms.hpp"
#include "support/rules.hpp"
#include "support/temp_folder.hpp"
#include "watcher/notifier.hpp"

namespace dovrel::app::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline constexpr auto kDeadline = std::chrono::seconds(120);

template <class Condition>
bool wait_until(Condition condition) {
    const auto deadline = Clock::now() + kDeadline;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(folder, missing))
        names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::size_t count_in(const fs::path& folder) {
    std::error_code missing;
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder, missing), fs::directory_iterator()));
}

using dovrel::testing::extension_is;
using dovrel::testing::make_rule;

class AppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        data = temp / "data";
        watched = temp / "watched";
        outside = temp / "outside";
        flushed = temp / "flushed";
        fs::create_directories(watched);
        fs::create_directories(outside);
    }

    // The database before the start: folders and rules stored through a pool of its own,
    // closed again before the back end opens the file.
    storage::DbPool& seed() {
        if (!seeding) {
            auto opened = storage::init_database(data);
            EXPECT_TRUE(opened) << opened.error().message;
            seeding.emplace(std::move(*opened));
        }
        return *seeding;
    }
    storage::DbPool& db() { return app ? app->state().db : seed(); }

    // A folder row, with its flush rule when it is enabled.
    void add_folder(const fs::path& folder, bool enabled = true) {
        const auto added =
            storage::insert_folder(db(), model::new_uuid_v4(), folder.native(), model::now_utc());
        ASSERT_TRUE(added) << added.error().message;
        if (!enabled) {
            const auto paused = storage::set_folder_enabled(db(), folder.native(), false);
            ASSERT_TRUE(paused) << paused.error().message;
        }
        save(make_rule("flush", folder, {model::Move{flushed}}, extension_is("flush")));
    }

    void save(const model::Rule& rule) {
        const auto saved = storage::save_rule(db(), rule);
        ASSERT_TRUE(saved) << saved.error().message;
    }

    void start() {
        seeding.reset();
        auto started = start_app(AppOptions{data, {}});
        ASSERT_TRUE(started) << started.error().message;
        app.emplace(std::move(*started));
    }

    // The activity-log rows of `rule`, oldest first.
    std::vector<model::ActivityLogEntry> rows_of(const model::Rule& rule) {
        std::vector<model::ActivityLogEntry> entries;
        const auto rows = db().fetch_all("SELECT * FROM activity_log WHERE rule_id = ? ORDER BY id",
                                         storage::stored_id(rule.id));
        EXPECT_TRUE(rows) << rows.error().message;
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

    // Waits until every change made so far in `folder` (watched, with its flush rule) has been
    // handled: a sentinel written in place comes after every file written before it, and one
    // moved in after whatever the watcher still held back when the first came. After folders
    // were made or moved in, `new_folders` also outwaits the quiet time that the watcher gives
    // to the files it found in them.
    void settle(const fs::path& folder, bool new_folders = false) {
        for (int round = 0; round < 2; ++round) {
            const std::string name = "sentinel-" + std::to_string(sentinels++) + ".flush";
            if (round == 0) {
                dovrel::testing::write_file(folder / name, "s");
            } else {
                dovrel::testing::write_file(temp / name, "s");
                fs::rename(temp / name, folder / name);
            }
            ASSERT_TRUE(wait_until([&] { return dovrel::testing::exists_here(flushed / name); }))
                << "the event loop did not reach " << name;
            if (new_folders && round == 0)
                std::this_thread::sleep_for(watcher::kQuietTime + std::chrono::milliseconds(100));
        }
    }

    dovrel::testing::TempFolder temp;
    fs::path data, watched, outside, flushed;
    std::optional<storage::DbPool> seeding;
    std::optional<App> app;

  private:
    int sentinels = 0;
};

}  // namespace dovrel::app::testing
