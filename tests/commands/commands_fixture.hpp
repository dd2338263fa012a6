#pragma once
// The back end started for real in a temporary folder (database, watcher over inotify, event
// loop), its commands reached through the Dispatch as the window's bridge reaches them, and
// the means to write rules and activity rows and to wait for the event loop.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/setup.hpp"
#include "commands/command_surface.hpp"
#include "commands/quiet_files.hpp"
#include "commands/run_commands.hpp"
#include "model/date_time.hpp"
#include "model/json_reader.hpp"
#include "model/json_text.hpp"
#include "model/records.hpp"
#include "model/rule.hpp"
#include "model/rule_json.hpp"
#include "storage/activity_table.hpp"
#include "storage/folders_table.hpp"
#include "storage/records.hpp"
#include "storage/rules_table.hpp"
#include "storage/stored_forms.hpp"
#include "support/activity_rows.hpp"
#include "support/rules.hpp"
#include "support/temp_folder.hpp"
#include "util/log.hpp"

namespace dovrel::commands::testing {

namespace fs = std::filesystem;
using dovrel::testing::exists_here;
using dovrel::testing::read_file;
using dovrel::testing::TempFolder;
using dovrel::testing::write_file;

inline constexpr auto kDeadline = std::chrono::seconds(60);

// 2024-05-06T10:20:30Z.
inline constexpr std::int64_t k20240506T102030 = 1'714'990'830;

// A JSON object of text members: {"key":"value",...}.
inline std::string text_args(
    std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
    std::string out = "{";
    for (const auto& [key, value] : members) {
        if (out.size() > 1)
            out += ",";
        model::write_json_string(key, out);
        out += ":";
        model::write_json_string(value, out);
    }
    return out + "}";
}

// The JSON string of a text, as an answer carries it.
inline std::string json_text(std::string_view text) {
    std::string out;
    model::write_json_string(text, out);
    return out;
}

// What a call was answered: the JSON text, or "error: " and the error text.
inline std::string shown(const CommandResult& result) {
    return result ? *result : "error: " + result.error();
}

class CommandsFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        auto started = app::start_app(
            app::AppOptions{.data_dir = temp / "data", .log = app_log, .pool = pool_options});
        ASSERT_TRUE(started) << started.error().message;
        app.emplace(std::move(*started));
        surface.emplace(app->state());
        dispatch = surface->invoke_dispatch();
    }

    void TearDown() override {
        if (surface)
            surface->shutdown();
    }

    app::AppState& state() { return app->state(); }
    const storage::DbPool& pool() { return app->state().db; }

    // Calls a command and waits for its one answer.
    CommandResult call(std::string name, std::string args = "{}") {
        auto answered = std::make_shared<std::promise<CommandResult>>();
        auto future = answered->get_future();
        dispatch(std::move(name), std::move(args),
                 [answered](CommandResult result) { answered->set_value(std::move(result)); });
        if (future.wait_for(kDeadline) != std::future_status::ready) {
            ADD_FAILURE() << "no answer within the deadline";
            return std::unexpected(std::string("no answer"));
        }
        return future.get();
    }
    std::string answer(std::string name, std::string args = "{}") {
        return shown(call(std::move(name), std::move(args)));
    }
    // The answer of a command that answers a text, as that text.
    std::string text_answer(std::string name, std::string args = "{}") {
        const auto result = call(std::move(name), std::move(args));
        if (!result)
            return "error: " + result.error();
        model::json::JsonReader reader(*result);
        std::string text;
        if (reader.peek_token() != '"' || !reader.read_string(text) || !reader.end_of_text()) {
            ADD_FAILURE() << "not a JSON string: " << *result;
            return *result;
        }
        return text;
    }

    static model::Rule make_rule(std::string name, const fs::path& folder,
                                 std::vector<model::Action> actions = {},
                                 model::ConditionGroup conditions = {}) {
        return dovrel::testing::make_rule(std::move(name), folder, std::move(actions),
                                          std::move(conditions));
    }

    static std::string rule_json(const model::Rule& rule) {
        std::string out;
        EXPECT_TRUE(model::write_rule(rule, out));
        return out;
    }

    void save(const model::Rule& rule) {
        const auto saved = storage::save_rule(pool(), rule);
        ASSERT_TRUE(saved) << saved.error().message;
    }

    // A folder listed and watched through the command.
    void watch(const fs::path& folder) {
        fs::create_directories(folder);
        ASSERT_EQ(answer("add_watched_folder", text_args({{"path", folder.native()}})),
                  json_text("Watching " + folder.native()));
    }

    // Appends an activity row and gives its id.
    std::int64_t log(std::optional<model::Uuid> rule_id, const std::string& file_path,
                     std::string_view action_type, const std::string& details,
                     model::DateTime at = model::DateTime{k20240506T102030, 500'000'000},
                     storage::ActivityResult result = storage::ActivityResult::Success) {
        const auto id = storage::append_activity(
            pool(), storage::NewActivity{rule_id, file_path, action_type, result, details, at});
        EXPECT_TRUE(id) << id.error().message;
        return id.value_or(0);
    }

    std::vector<model::ActivityLogEntry> log_rows() {
        return dovrel::testing::activity_log_rows(pool());
    }

    std::vector<model::WatchedFolder> folder_rows() {
        auto folders = storage::list_folders(pool());
        EXPECT_TRUE(folders);
        return folders.value_or(std::vector<model::WatchedFolder>{});
    }

    // The run id the page builds for a run whose newest row is at `at`.
    static std::string run_id(const std::optional<model::Uuid>& rule_id,
                              model::DateTime at = model::DateTime{k20240506T102030, 500'000'000}) {
        return (rule_id ? storage::stored_id(*rule_id) : std::string("manual")) + "-" +
               storage::stored_date_time(at);
    }

    // Waits until `done` holds; false when the deadline passed first.
    template <class Condition>
    static bool eventually(Condition&& done) {
        const auto until = std::chrono::steady_clock::now() + kDeadline;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Waits until every regular file at the top of `folder` has been quiet for the quiet time:
    // a manual run leaves a file still being written in a watched folder to the watcher.
    static void until_quiet(const fs::path& folder) {
        ASSERT_TRUE(eventually([&] {
            const auto files = list_regular_files(folder);
            if (!files)
                return false;
            for (const auto& file : *files) {
                const auto times = read_change_times(file);
                if (times &&
                    quiet_in(*times, std::chrono::system_clock::now(), watcher::kQuietTime) !=
                        std::chrono::system_clock::duration::zero())
                    return false;
            }
            return true;
        })) << folder;
    }

    TempFolder temp;
    storage::PoolOptions pool_options{};  // what a fixture sets before SetUp starts the app
    util::Log app_log{};                  // the same
    std::optional<app::App> app;
    std::optional<CommandSurface> surface;
    Dispatch dispatch;
};

// A started back end with two empty folders beside it: `inbox`, where files come from, and
// `out`, where a rule puts them.
class InboxAndOut : public CommandsFixture {
  protected:
    void SetUp() override {
        CommandsFixture::SetUp();
        inbox = temp / "inbox";
        out = temp / "out";
        fs::create_directories(inbox);
        fs::create_directories(out);
    }

    fs::path inbox;
    fs::path out;
};

// The same, with a saved rule of a folder elsewhere, whose id the rows of a test name.
class InboxOutAndRule : public InboxAndOut {
  protected:
    void SetUp() override {
        InboxAndOut::SetUp();
        rule = make_rule("r", temp / "elsewhere");
        save(rule);
    }

    model::Rule rule;
};

}  // namespace dovrel::commands::testing
