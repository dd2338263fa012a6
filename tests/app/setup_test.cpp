/*
 * Tests for starting the back end: start_app returns a result whose error carries a one-line
 * message, while setup_app ends the process with code 101 and prints that message. Each test uses
 * the AppTest fixture's data, watched and outside folders. Death tests fork, so the failing start
 * runs in a child while the parent checks the exit code, the output and the files left behind. The
 * tests cover a fresh start, a database that cannot be opened, is damaged or cannot be written,
 * and a watcher that cannot be made for lack of file descriptors.
 */
#include "app/setup.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "support/small_file_system.hpp"
#include "util/quoted.hpp"

namespace dovrel::app {
namespace {

using dovrel::testing::exists_here;
using dovrel::testing::write_file;
using testing::AppTest;
using testing::extension_is;
using testing::make_rule;
using testing::wait_until;
namespace fs = std::filesystem;

using StartUp = AppTest;

// A fresh start makes the database with no watched folders. A folder added afterwards and handed
// to the shared watcher then has its "Out" rule applied to new files.
TEST_F(StartUp, AFirstStartMakesTheDatabaseAndWaitsForChanges) {
    start();
    EXPECT_TRUE(exists_here(data / "dovrel.db"));
    const auto folders = db().fetch_all("SELECT path FROM watched_folders");
    ASSERT_TRUE(folders);
    EXPECT_TRUE(folders->empty());

    // Folders added while it runs are watched through the shared state.
    add_folder(watched);
    const auto rule = make_rule("Out", watched, {model::Move{outside}}, extension_is("txt"));
    save(rule);
    {
        // The braces keep the watcher's lock held only for the watch_folder call, before any file
        // is written.
        const auto folder_watcher = app->state().watcher.lock();
        ASSERT_TRUE(watcher::watch_folder(*folder_watcher, watched));
    }
    write_file(watched / "a.txt", "a");
    EXPECT_TRUE(wait_until([&] { return exists_here(outside / "a.txt"); }));

    // A second stop must do no harm. After the stop, b.txt stays in the watched folder even though
    // the "Out" rule matches it.
    app->stop();
    app->stop();
    write_file(watched / "b.txt", "b");
    app.reset();
    EXPECT_TRUE(exists_here(watched / "b.txt"));
}

TEST_F(StartUp, ADatabaseThatCannotBeOpenedStopsTheStart) {
    // With data made a regular file, the database cannot be created under it.
    write_file(data, "not a folder");
    const auto started = start_app(AppOptions{data, {}});
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().message.starts_with("Failed to initialize database: "))
        << started.error().message;
}

TEST_F(StartUp, AFailedStartEndsTheProcessWithCode101) {
    // The threadsafe style runs the test binary again in the child, so the back end's start never
    // shares a forked process with threads of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    write_file(data, "not a folder");
    EXPECT_EXIT(setup_app(AppOptions{data, {}}), ::testing::ExitedWithCode(101),
                "^Failed to initialize database: ");
}

TEST_F(StartUp, ADamagedDatabaseStopsTheStartWithOneLineAndTheFileAsItWas) {
    add_folder(watched);
    // The 2000 log rows grow the file, so cutting 1000 bytes off its end leaves a truncated
    // database. The test then checks that the failed start leaves the file byte for byte as
    // before.
    ASSERT_TRUE(db().execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                             "WHERE i < 2000) INSERT INTO activity_log (rule_id, file_path, "
                             "action_type, result, details, timestamp) SELECT NULL, '/a/' || i, "
                             "'move', 'success', '/b/' || i, '2024-05-06T10:20:30+00:00' FROM n")
                    .has_value());
    seeding.reset();
    const fs::path file = data / "dovrel.db";
    fs::resize_file(file, fs::file_size(file) - 1000);
    const std::string before = dovrel::testing::read_file(file);

    // Forked before any thread of the back end exists: the child runs the start alone.
    GTEST_FLAG_SET(death_test_style, "fast");
    std::string quoted_file;
    // A '.' in the quoted path is escaped so that it matches only itself in the death-test regex;
    // for example "dovrel.db" becomes "dovrel\.db".
    for (const char c : util::quoted(file.native())) {
        if (c == '.')
            quoted_file += '\\';
        quoted_file += c;
    }
    EXPECT_EXIT(setup_app(AppOptions{data, {}}), ::testing::ExitedWithCode(101),
                "^Failed to initialize database: " + quoted_file + " is damaged: [^\n]+\n$");
    EXPECT_EQ(dovrel::testing::read_file(file), before);
}

TEST_F(StartUp, ADatabaseThatCannotBeWrittenStopsTheStartWithCode101) {
    // A database made at an earlier start, whose folder is read-only now: it opens and reads,
    // yet no action could be logged.
    dovrel::testing::SmallFileSystem disk(data, 4 * 1024 * 1024);
    // The test is skipped only as root without a mountable file system, because the permission
    // fallback below does not hold for root.
    if (::geteuid() == 0 && !disk.ok())
        GTEST_SKIP() << "root ignores permissions, and no file system can be mounted here";
    {
        auto earlier = storage::init_database(data);
        ASSERT_TRUE(earlier) << earlier.error().message;
    }
    // A read-only remount is used where the small file system is mounted; otherwise the folder
    // loses its write permission.
    if (disk.ok()) {
        ASSERT_TRUE(disk.remount(true));
    } else {
        fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
    }

    // Forked before any thread of the back end exists: the child runs the start alone.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(setup_app(AppOptions{data, {}}), ::testing::ExitedWithCode(101),
                "^Failed to initialize database: cannot write to \"[^\n]*/dovrel\\.db\": error "
                "returned from database: \\(code: [0-9]+\\) [^\n]+\n$");
    // The same failure through start_app comes back as an error rather than an exit. The exact
    // code 8 text is checked only on the mounted file system.
    const auto started = start_app(AppOptions{data, {}});
    ASSERT_FALSE(started);
    const std::string cause = "Failed to initialize database: cannot write to " +
                              util::quoted((data / "dovrel.db").native()) +
                              ": error returned from database: (code: ";
    EXPECT_TRUE(started.error().message.starts_with(cause)) << started.error().message;
    if (disk.ok()) {
        EXPECT_EQ(started.error().message, cause + "8) attempt to write a readonly database");
        EXPECT_TRUE(disk.remount(false));
    }
}

// Only `spare` descriptors left for the watcher: the start stops before the database is
// touched.
void start_with_descriptors(const fs::path& data, int spare) {
    // dup(0) yields the lowest free descriptor number. Setting both limits to it plus spare lets
    // at most spare new descriptors open; for example, lowest free 5 and spare 1 give a limit of
    // 6.
    const int lowest_free = ::dup(0);
    ::close(lowest_free);
    const rlimit limit{static_cast<rlim_t>(lowest_free + spare),
                       static_cast<rlim_t>(lowest_free + spare)};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    setup_app(AppOptions{data, {}});
}

TEST_F(StartUp, AWatcherThatCannotBeMadeStopsTheStartBeforeTheDatabase) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // None for the notifier itself.
    EXPECT_EXIT(start_with_descriptors(data, 0), ::testing::ExitedWithCode(101),
                "^Failed to initialize watcher: Error \\{ kind: Io\\(\"Too many open files "
                "\\(os error 24\\)\"\\), paths: \\[\\] \\}");
    // One for the notifier, none for its wake-up signal.
    EXPECT_EXIT(start_with_descriptors(data, 1), ::testing::ExitedWithCode(101),
                "^Failed to initialize watcher: Error \\{ kind: Generic\\(\"Failed to create "
                "wakeup semaphore\\.\"\\), paths: \\[\\] \\}");
    // The data folder is never created, so the watcher failure comes before any database work.
    EXPECT_FALSE(exists_here(data));
}

TEST(StartFailure, AWatcherThreadThatCannotStartIsNamedAsSuch) {
    const std::error_code again(EAGAIN, std::generic_category());
    // A thread that could not be spawned gets its own text, without the "Failed to initialize
    // watcher" prefix that a watch error gets.
    EXPECT_EQ(watcher_start_failure(watcher::ThreadNotSpawned{again}),
              "failed to spawn thread: Resource temporarily unavailable (os error 11)");
    EXPECT_EQ(watcher_start_failure(watcher::WatchError{
                  watcher::WatchErrorKind::Io, "Too many open files (os error 24)", {}}),
              "Failed to initialize watcher: Error { kind: Io(\"Too many open files (os error "
              "24)\"), paths: [] }");
}

}  // namespace
}  // namespace dovrel::app
