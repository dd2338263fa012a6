/*
 * Tests how watch errors become text, how change reports become file events, and how the watcher
 * thread consumes a report queue. Each path of a change report becomes its own event on the
 * channel, in the report's order. Errors and warnings are logged through a util::Log callback,
 * while change reports are forwarded as events. Once the closed queue has been consumed and the
 * thread has returned, the channel is closed.
 */
#include "watcher/forwarding.hpp"

#include <gtest/gtest.h>

#include "watcher/watch_error.hpp"

namespace dovrel::watcher {
namespace {

// Each case pairs an error with its two texts. The display form adds " about" and the quoted paths
// only when there are paths, so the Io case shows its message alone. The debug form always lists
// the paths, even when there are none, and puts any message in parentheses after the kind name.
TEST(WatchErrorText, DisplayAndDebugForms) {
    struct Case {
        WatchError error;
        const char* display;
        const char* debug;
    };
    // In the third case, a quote inside a path is escaped with a backslash in both forms.
    const Case cases[] = {
        {{WatchErrorKind::Generic, std::string(kNeitherFileNorFolder), {"/w/missing"}},
         "Input watch path is neither a file nor a directory. about [\"/w/missing\"]",
         "Error { kind: Generic(\"Input watch path is neither a file nor a directory.\"), "
         "paths: [\"/w/missing\"] }"},
        {{WatchErrorKind::PathNotFound, {}, {"/w/locked"}},
         "No path was found. about [\"/w/locked\"]",
         "Error { kind: PathNotFound, paths: [\"/w/locked\"] }"},
        {{WatchErrorKind::MaxFilesWatch, {}, {"/a", "/b \"c\""}},
         "OS file watch limit reached. about [\"/a\", \"/b \\\"c\\\"\"]",
         "Error { kind: MaxFilesWatch, paths: [\"/a\", \"/b \\\"c\\\"\"] }"},
        {{WatchErrorKind::Io, "Too many open files (os error 24)", {}},
         "Too many open files (os error 24)",
         "Error { kind: Io(\"Too many open files (os error 24)\"), paths: [] }"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display_text(c.error), c.display);
        EXPECT_EQ(debug_text(c.error), c.debug);
    }
}

// The Modify report names two paths, so it gives two Modified events. Every event carries the
// report's noticed time. The kinds map as Modify to Modified, Remove to Removed and Create to
// Created.
TEST(ForwardFsEvent, OneEventPerPathInOrderAndNothingOnAClosedChannel) {
    EventChannel events;
    const auto noticed = std::chrono::steady_clock::now();
    forward_fs_event(ChangeReport{ChangeKind::Modify, {"/w/old", "/w/new"}, noticed}, events);
    forward_fs_event(ChangeReport{ChangeKind::Remove, {"/w/gone"}, noticed}, events);
    forward_fs_event(ChangeReport{ChangeKind::Create, {"/w/made"}, noticed}, events);
    const FileEvent expected[] = {
        {FileEventKind::Modified, "/w/old", noticed},
        {FileEventKind::Modified, "/w/new", noticed},
        {FileEventKind::Removed, "/w/gone", noticed},
        {FileEventKind::Created, "/w/made", noticed},
    };
    for (const auto& event : expected)
        EXPECT_EQ(events.pop(), event);

    // Once the channel is closed, forwarding adds nothing, and pop returns an empty optional.
    events.close();
    forward_fs_event(ChangeReport{ChangeKind::Create, {"/w/late"}, noticed}, events);
    EXPECT_FALSE(events.pop().has_value());
}

TEST(WatcherThread, ForwardsReportsLogsErrorsAndWarningsAndClosesTheChannelAtTheEnd) {
    ReportQueue reports;
    EventChannel events;
    std::vector<util::LogEvent> logged;
    // Taken together, the results keep their order: what was reported before an error or a
    // warning is in the channel by the time it is logged, and nothing after it.
    std::vector<std::size_t> queued_when_logged;
    // The callback records the channel's size each time something is logged. Both entries being 1
    // means the Create event was already forwarded when the error was logged, and the later Modify
    // event was not yet forwarded when the warning was logged.
    const util::Log log([&](const util::LogEvent& event) {
        logged.push_back(event);
        queued_when_logged.push_back(events.size());
    });
    const auto noticed = std::chrono::steady_clock::now();
    (void)reports.push(ChangeReport{ChangeKind::Create, {"/w/a"}, noticed});
    (void)reports.push(WatchError{WatchErrorKind::Generic, "queue overflowed", {}});
    (void)reports.push(WatchWarning{"Cannot watch \"/w/locked\": Permission denied (os error 13)"});
    (void)reports.push(ChangeReport{ChangeKind::Modify, {"/w/a"}, noticed});
    // The queue is closed before the thread runs, so watcher_thread can run on this thread and
    // return once all four reports are taken.
    reports.close();

    watcher_thread(reports, events, log);

    EXPECT_EQ(queued_when_logged, (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(events.pop(), (FileEvent{FileEventKind::Created, "/w/a", noticed}));
    EXPECT_EQ(events.pop(), (FileEvent{FileEventKind::Modified, "/w/a", noticed}));
    EXPECT_FALSE(events.pop().has_value());
    EXPECT_TRUE(events.closed());
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].level, util::LogLevel::Error);
    EXPECT_EQ(logged[0].target, "dovrel_lib::watcher");
    // An error is logged at Error level as "Watch error: " followed by its debug form, while a
    // warning is logged at Warn level with its text unchanged.
    EXPECT_EQ(logged[0].message,
              "Watch error: Error { kind: Generic(\"queue overflowed\"), paths: [] }");
    EXPECT_EQ(logged[1].level, util::LogLevel::Warn);
    EXPECT_EQ(logged[1].target, "dovrel_lib::watcher");
    EXPECT_EQ(logged[1].message, "Cannot watch \"/w/locked\": Permission denied (os error 13)");
}

}  // namespace
}  // namespace dovrel::watcher
