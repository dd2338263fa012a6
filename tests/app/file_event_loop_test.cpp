#include "app/file_event_loop.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"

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
    send(FileEventKind::Created, watched / "not-there.txt");
    events.close();

    file_event_loop(*state, events, {});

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
    process_file_guarded(*state, other / "landed.txt");
    ASSERT_TRUE(exists_here(watched / "landed.txt"));

    write_file(watched / "restored.txt", "r");
    state->own_results.remember(watched / "restored.txt");  // as undo does
    write_file(watched / "dropped.txt", "d");

    send(FileEventKind::Created, watched / "landed.txt");
    send(FileEventKind::Created, watched / "restored.txt");
    send(FileEventKind::Modified, watched / "restored.txt");
    send(FileEventKind::Created, watched / "dropped.txt");
    events.close();
    file_event_loop(*state, events, {});

    EXPECT_TRUE(exists_here(watched / "landed.txt"));
    EXPECT_TRUE(exists_here(watched / "restored.txt"));
    EXPECT_TRUE(exists_here(outside / "dropped.txt"));
    const auto rows = rows_of(rule);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].file_path, (watched / "dropped.txt").native());
}

TEST_F(FileEventLoop, AStopRequestEndsTheLoopAfterTheFileInHand) {
    write_file(watched / "a.txt", "a");
    send(FileEventKind::Created, watched / "a.txt");
    std::stop_source stop;
    stop.request_stop();
    file_event_loop(*state, events, stop.get_token());
    EXPECT_TRUE(exists_here(watched / "a.txt"));  // left in the queue
    EXPECT_EQ(events.size(), 1u);
}

}  // namespace
}  // namespace dovrel::app
