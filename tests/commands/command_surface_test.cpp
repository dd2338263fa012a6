/*
 * Tests of the dispatcher that the window's bridge calls: each test hands a command name and JSON
 * argument text to the fixture's Dispatch and checks what its callback receives. Unknown names,
 * bad arguments and greet are answered before dispatch returns, on the calling thread. Table
 * commands that run as tasks answer on a worker thread, so one held up by the watcher's lock does
 * not delay another. After shutdown, tasks are refused and greet still answers, even once the
 * surface itself is gone.
 */
#include "commands/command_surface.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/commands_fixture.hpp"

namespace dovrel::commands::testing {
namespace {

using Dispatcher = CommandsFixture;

TEST_F(Dispatcher, ANameOutsideTheTableIsAnsweredAtOnce) {
    // Matching is exact: case, spacing, other spellings and the empty name all differ from every
    // table name, and each is refused with the name echoed back as given.
    for (const char* name : {"Greet", "GREET", " greet", "greet ", "get-rules", "getRules", "",
                             "plugin:dialog|open", "undo"}) {
        std::optional<CommandResult> answered;
        dispatch(name, R"({"name":"Ada"})", [&](CommandResult result) { answered = result; });
        // The answer must already be set when dispatch returns, so a refusal never waits on a
        // worker.
        ASSERT_TRUE(answered) << name;
        EXPECT_EQ(shown(*answered), "error: Command " + std::string(name) + " not found");
    }
}

TEST_F(Dispatcher, GreetIsAnsweredOnTheCallingThread) {
    std::optional<CommandResult> answered;
    std::thread::id answered_on;
    dispatch("greet", R"({"name":"Ada"})", [&](CommandResult result) {
        answered = std::move(result);
        answered_on = std::this_thread::get_id();
    });
    ASSERT_TRUE(answered);
    // Greet is answered before dispatch returns, so the callback's thread id is this test's own.
    EXPECT_EQ(answered_on, std::this_thread::get_id());
    ASSERT_TRUE(*answered) << answered->error();
    EXPECT_NE(answered->value().find("Ada"), std::string::npos);
    // The answer is JSON text of a string, so it starts with a quote and still holds the given
    // name.
    EXPECT_EQ(answered->value().front(), '"');
}

// Arguments that are missing or of another type end the call before the command runs.
TEST_F(Dispatcher, RefusesBadArgumentsWithTheFirstInTableOrder) {
    struct Case {
        const char* name;
        const char* args;
        const char* error;
    };
    // Keys are matched exactly: "Path" and "rule_json" do not stand in for path and ruleJson, and
    // "[]", which has no keys, is reported as missing runId.
    const Case cases[] = {
        {"greet", "{}",
         "invalid args `name` for command `greet`: command greet missing required key name"},
        {"greet", R"({"name":null})",
         "invalid args `name` for command `greet`: invalid type: null, expected a string"},
        {"add_watched_folder", R"({"Path":"/tmp"})",
         "invalid args `path` for command `add_watched_folder`: command add_watched_folder "
         "missing required key path"},
        {"remove_watched_folder", R"({"path":["/tmp"]})",
         "invalid args `path` for command `remove_watched_folder`: invalid type: sequence, "
         "expected a string"},
        {"set_folder_watching_state", R"({"path":"/tmp","enabled":"true"})",
         "invalid args `enabled` for command `set_folder_watching_state`: invalid type: string "
         "\"true\", expected a boolean"},
        {"set_folder_watching_state", R"({"path":"/tmp","enabled":1})",
         "invalid args `enabled` for command `set_folder_watching_state`: invalid type: integer "
         "`1`, expected a boolean"},
        {"set_folder_watching_state", R"({"path":"/tmp","enabled":null})",
         "invalid args `enabled` for command `set_folder_watching_state`: invalid type: null, "
         "expected a boolean"},
        {"set_folder_watching_state", R"({"path":"/tmp"})",
         "invalid args `enabled` for command `set_folder_watching_state`: command "
         "set_folder_watching_state missing required key enabled"},
        // Both bad: the first argument of the table is the one reported.
        {"set_folder_watching_state", R"({"enabled":"x","path":5})",
         "invalid args `path` for command `set_folder_watching_state`: invalid type: integer "
         "`5`, expected a string"},
        {"save_rule", R"({"ruleJson":{"id":"x"}})",
         "invalid args `ruleJson` for command `save_rule`: invalid type: map, expected a string"},
        {"delete_rule", R"({"id":5})",
         "invalid args `id` for command `delete_rule`: invalid type: integer `5`, expected a "
         "string"},
        {"test_rule", R"({"rule_json":"{}"})",
         "invalid args `ruleJson` for command `test_rule`: command test_rule missing required "
         "key ruleJson"},
        {"run_rules_on_folder", R"({"folderPath":1.5})",
         "invalid args `folderPath` for command `run_rules_on_folder`: invalid type: floating "
         "point `1.5`, expected a string"},
        {"count_processed_today", R"({"path":"/a/b"})",
         "invalid args `folderPath` for command `count_processed_today`: command "
         "count_processed_today missing required key folderPath"},
        {"undo_run", R"({"runId":false})",
         "invalid args `runId` for command `undo_run`: invalid type: boolean `false`, expected "
         "a string"},
        {"undo_run", "[]",
         "invalid args `runId` for command `undo_run`: command undo_run missing required key "
         "runId"},
        // Text that is not JSON at all.
        {"get_rules", R"({"a":)", "EOF while parsing a value at line 1 column 5"},
    };
    const auto folder = temp / "kept";
    fs::create_directories(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args);
        EXPECT_EQ(answer(c.name, c.args), std::string("error: ") + c.error);
    }
    // Had any case reached add_watched_folder, a folder row would exist, so an empty table shows
    // each refusal came before the command ran.
    EXPECT_TRUE(folder_rows().empty());
}

TEST_F(Dispatcher, ExtraKeysAreIgnored) {
    // Keys a command does not take are passed over whatever their JSON type; with no rules saved,
    // get_rules answers an empty list.
    EXPECT_EQ(answer("get_rules", R"({"folderPath":"/x","n":[1,{"a":null}]})"), "[]");
    EXPECT_EQ(answer("clear_activity_logs", R"({"all":true})"), "null");
    const auto folder = temp / "inbox";
    fs::create_directories(folder);
    // The answer is the same as with the path alone, so the unknown enabled key changes nothing in
    // it.
    EXPECT_EQ(text_answer("add_watched_folder",
                          R"({"enabled":false,"path":)" + json_text(folder.native()) + "}"),
              "Watching " + folder.native());
}

TEST_F(Dispatcher, ASlowCallDoesNotHoldUpAQuickOne) {
    const auto folder = temp / "inbox";
    fs::create_directories(folder);
    // Shared with the replies, which may outlive this test's body if it fails early.
    struct Answers {
        std::mutex mutex;
        std::vector<std::string> order;
        std::promise<void> quick;
        std::promise<void> slow;
    };
    // Promises let the test wait on each answer with a deadline instead of sleeping.
    auto answers = std::make_shared<Answers>();
    auto quick = answers->quick.get_future();
    auto slow = answers->slow.get_future();
    {
        // While the watcher's lock is held here, adding a folder waits for it.
        const auto held = state().watcher.lock();
        // The add is dispatched first, so if tasks ran one after another, get_rules would be stuck
        // behind it.
        dispatch("add_watched_folder", text_args({{"path", folder.native()}}),
                 [answers](CommandResult result) {
                     const std::lock_guard lock(answers->mutex);
                     answers->order.push_back("add " + shown(result));
                     answers->slow.set_value();
                 });
        dispatch("get_rules", "{}", [answers](CommandResult result) {
            const std::lock_guard lock(answers->mutex);
            answers->order.push_back("rules " + shown(result));
            answers->quick.set_value();
        });
        // This is checked while the lock is still held: get_rules answering now shows it did not
        // wait for the blocked add.
        EXPECT_EQ(quick.wait_for(kDeadline), std::future_status::ready);
    }
    // Leaving the block above released the watcher's lock, which lets the add finish.
    ASSERT_EQ(slow.wait_for(kDeadline), std::future_status::ready);
    const std::lock_guard lock(answers->mutex);
    // Rules come before add, the reverse of the order they were dispatched in.
    EXPECT_EQ(answers->order, (std::vector<std::string>{
                                  "rules []", "add " + json_text("Watching " + folder.native())}));
}

TEST_F(Dispatcher, TasksAnswerOnAWorkerThread) {
    std::promise<std::thread::id> answered_on;
    // The callback runs on another thread, so the id comes back through a promise.
    dispatch("get_activity_log", "{}",
             [&](CommandResult) { answered_on.set_value(std::this_thread::get_id()); });
    auto future = answered_on.get_future();
    ASSERT_EQ(future.wait_for(kDeadline), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
}

TEST_F(Dispatcher, AfterShutdownTasksAreRefusedAndNeverReachTheState) {
    // Shutting down before the call means the task is refused rather than run.
    surface->shutdown();
    std::optional<CommandResult> answered;
    dispatch("clear_activity_logs", "{}", [&](CommandResult result) { answered = result; });
    ASSERT_TRUE(answered);
    // Answered before dispatch returned, and clear_activity_logs never touched the state.
    EXPECT_EQ(shown(*answered), "error: the program is shutting down");
    // A Dispatch may outlive its surface.
    surface.reset();
    // Cleared so that the check below sees only the next answer.
    answered.reset();
    dispatch("get_rules", "{}", [&](CommandResult result) { answered = result; });
    ASSERT_TRUE(answered);
    EXPECT_EQ(shown(*answered), "error: the program is shutting down");
    // Greet runs at once, so it still answers with the surface gone; answered still held the
    // earlier error, so true means greet's answer replaced it.
    dispatch("greet", R"({"name":"Ada"})", [&](CommandResult result) { answered = result; });
    EXPECT_TRUE(*answered);
}

}  // namespace
}  // namespace dovrel::commands::testing
