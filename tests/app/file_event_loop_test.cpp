/*
 * Drives file_event_loop directly on the test's thread with hand-made FileEvents pushed into an
 * EventChannel, against a real database that the fixture seeds with the watched folder, its flush
 * rule and an "Out" rule moving .txt files to `outside`. Each test closes the channel or requests
 * a stop so that the loop returns, then checks the files on disk and the rule's activity rows. The
 * cases cover which event kinds run the engine, passing over the program's own results, holding
 * events while another connection holds the database, and stopping early.
 */
#include "app/file_event_loop.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "app/handle_until_done.hpp"
#include "app_fixture.hpp"
#include "storage/sqlite.hpp"

namespace dovrel::app {
namespace {

using dovrel::testing::exists_here;
using dovrel::testing::write_file;
using testing::AppTest;
using testing::extension_is;
using testing::make_rule;
using watcher::FileEvent;
using watcher::FileEventKind;
namespace fs = std::filesystem;

// The loop on a channel of hand-made events, on the test's own thread.
class FileEventLoop : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        add_folder(watched);
        rule = make_rule("Out", watched, {model::Move{outside}}, extension_is("txt"));
        save(rule);
        auto made = watcher::create_folder_watcher(std::make_shared<watcher::EventChannel>());
        ASSERT_TRUE(made);
        // The state runs on the seeding pool, which stays open because start() is never called;
        // the watcher made here has its own channel, separate from `events`, so only hand-pushed
        // events reach the loop.
        state.emplace(seed(), std::move(*made), util::Log{});
    }

    void send(FileEventKind kind, const fs::path& path) {
        ASSERT_TRUE(events.push(FileEvent{kind, path, std::chrono::steady_clock::now()}));
    }

    model::Rule rule;
    std::optional<AppState> state;
    watcher::EventChannel events;
};

TEST_F(FileEventLoop, RunsTheEngineOnCreatedAndModifiedOnlyAndEndsWithTheChannel) {
    for (const char* name : {"removed.txt", "created.txt", "modified.txt"})
        write_file(watched / name, name);
    send(FileEventKind::Removed, watched / "removed.txt");
    send(FileEventKind::Created, watched / "created.txt");
    send(FileEventKind::Modified, watched / "modified.txt");
    // A Created event for a file that was never written: the loop passes over it, and no row is
    // written for it.
    send(FileEventKind::Created, watched / "not-there.txt");
    // Closing the channel before the loop runs lets file_event_loop drain the queued events and
    // return by itself.
    events.close();

    file_event_loop(*state, events, {});

    // A Removed event leaves the file in place: only Created and Modified events run the engine.
    EXPECT_TRUE(exists_here(watched / "removed.txt"));
    EXPECT_TRUE(exists_here(outside / "created.txt"));
    EXPECT_TRUE(exists_here(outside / "modified.txt"));
    const auto rows = rows_of(rule);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].file_path, (watched / "created.txt").native());
    EXPECT_EQ(rows[1].file_path, (watched / "modified.txt").native());
}

TEST_F(FileEventLoop, PassesOverThePathsTheProgramJustProducedAndNoOthers) {
    // A second folder whose rule moves its files into the first: what lands there is the
    // program's own result, which the first folder's rule must not take on.
    const auto other = temp / "other";
    fs::create_directories(other);
    add_folder(other);
    save(make_rule("In", other, {model::Move{watched}}, extension_is("txt")));
    write_file(other / "landed.txt", "l");
    // Running the "In" rule lands the file in `watched` as the program's own result, which the
    // later Created event for it must not judge again.
    ASSERT_TRUE(process_file_guarded(*state, other / "landed.txt"));
    ASSERT_TRUE(exists_here(watched / "landed.txt"));

    write_file(watched / "restored.txt", "r");
    state->own_results.remember(watched / "restored.txt");  // as undo does
    write_file(watched / "dropped.txt", "d");

    send(FileEventKind::Created, watched / "landed.txt");
    send(FileEventKind::Created, watched / "restored.txt");
    // Both events for restored.txt are passed over, so a remembered path covers a Modified event
    // as well as a Created one.
    send(FileEventKind::Modified, watched / "restored.txt");
    send(FileEventKind::Created, watched / "dropped.txt");
    events.close();
    file_event_loop(*state, events, {});

    EXPECT_TRUE(exists_here(watched / "landed.txt"));
    EXPECT_TRUE(exists_here(watched / "restored.txt"));
    EXPECT_TRUE(exists_here(outside / "dropped.txt"));
    const auto rows = rows_of(rule);
    // Only dropped.txt, the one path the program did not produce, gets a row.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].file_path, (watched / "dropped.txt").native());
}

TEST_F(FileEventLoop, WhileTheDatabaseIsHeldTheLoopKeepsItsEventsAndGoesOnOnceItIsFree) {
    // The loop's own state, on a pool whose waits for a held database are short, so that the
    // lock below outlasts every retry; its diagnostics collected.
    std::mutex mutex;
    std::vector<util::LogEvent> errors;
    util::Log log([&](const util::LogEvent& event) {
        const std::lock_guard lock(mutex);
        if (event.level == util::LogLevel::Warn || event.level == util::LogLevel::Error)
            errors.push_back(event);
    });
    // A 50 ms busy timeout makes each attempt give up quickly, so the holder's lock outlasts every
    // retry and the loop has to hold back.
    auto pool = storage::init_database(
        data, storage::PoolOptions{.busy_timeout = std::chrono::milliseconds(50)});
    ASSERT_TRUE(pool) << pool.error().message;
    auto made = watcher::create_folder_watcher(std::make_shared<watcher::EventChannel>());
    ASSERT_TRUE(made);
    AppState held_state(*pool, std::move(*made), log);
    const auto error_count = [&] {
        const std::lock_guard lock(mutex);
        return errors.size();
    };

    for (const char* lock : {"BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
        SCOPED_TRACE(lock);
        const std::size_t errors_before = error_count();
        // A second connection outside the pool takes each kind of lock in turn.
        auto holder = storage::Connection::open(data / storage::kDatabaseFileName);
        ASSERT_TRUE(holder) << holder.error().message;
        ASSERT_TRUE(holder->execute_script(lock));
        watcher::EventChannel channel;
        // substr(6) drops "BEGIN ", so the names are "IMMEDIATE-1.txt", "EXCLUSIVE-2.txt" and so
        // on, distinct between the two passes.
        const std::string names[] = {std::string(lock).substr(6) + "-1.txt",
                                     std::string(lock).substr(6) + "-2.txt"};
        for (const auto& name : names) {
            write_file(watched / name, name);
            ASSERT_TRUE(channel.push(FileEvent{FileEventKind::Created, watched / name, {}}));
        }
        std::jthread loop(
            [&](std::stop_token stop) { file_event_loop(held_state, channel, stop); });

        ASSERT_TRUE(testing::wait_until([&] { return error_count() > errors_before; }));
        std::this_thread::sleep_for(kLastRetryPause / 10);  // a few more attempts
        for (const auto& name : names)
            EXPECT_TRUE(exists_here(watched / name)) << name;  // nothing done without its row
        // One event is in the loop's hands while the database is held, and the other stays queued:
        // the loop does not drain events it cannot record.
        EXPECT_EQ(channel.size(), 1u);                         // the later event kept
        // Releasing the lock lets a retry succeed, after which both files must reach `outside`.
        ASSERT_TRUE(holder->execute_script("COMMIT"));

        ASSERT_TRUE(testing::wait_until(
            [&] { return exists_here(outside / names[0]) && exists_here(outside / names[1]); }));
        // The channel is closed only after both moves are seen, so the loop returns with nothing
        // in hand and join completes.
        channel.close();
        loop.join();
        // Once when held, not at every attempt, and once when it answers again.
        ASSERT_EQ(error_count(), errors_before + 2);
        {
            const std::lock_guard guard(mutex);
            const auto& held = errors[errors_before];
            EXPECT_EQ(held.level, util::LogLevel::Warn);
            EXPECT_EQ(held.target, "dovrel_lib");
            EXPECT_EQ(held.message,
                      "Holding back file events until the database answers: error returned "
                      "from database: (code: 5) database is locked");
            EXPECT_EQ(errors.back().level, util::LogLevel::Warn);
            EXPECT_EQ(errors.back().message, kWritingAgainText);
        }
    }
    // Every file moved has its row.
    const auto rows = rows_of(rule);
    // Two files for each of the two lock kinds, and each row's details name a destination that
    // exists.
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows)
        EXPECT_TRUE(exists_here(row.details.value_or(""))) << row.file_path;
}

TEST_F(FileEventLoop, AStopRequestEndsTheLoopAfterTheFileInHand) {
    write_file(watched / "a.txt", "a");
    send(FileEventKind::Created, watched / "a.txt");
    std::stop_source stop;
    // The stop is requested before the loop starts, so the loop returns without taking the queued
    // event, leaving both the file and the queue untouched.
    stop.request_stop();
    file_event_loop(*state, events, stop.get_token());
    EXPECT_TRUE(exists_here(watched / "a.txt"));  // left in the queue
    EXPECT_EQ(events.size(), 1u);
}

}  // namespace
}  // namespace dovrel::app
