// A manual run whose activity-log rows cannot be written does nothing that is not on record:
// it stops at the first file whose row fails and says so, and every file it moved or copied
// has its row.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/commands_fixture.hpp"
#include "commands/run_commands.hpp"
#include "engine/process_file.hpp"
#include "storage/database.hpp"
#include "storage/sqlite.hpp"
#include "support/small_file_system.hpp"

namespace dovrel::commands::testing {
namespace {

constexpr int kFiles = 5;

class UnwritableLog : public CommandsFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        inbox = temp / "inbox";
        out = temp / "out";
        fs::create_directories(inbox);
        // Short waits for a held database, so that it outlasts every retry at once.
        pool_options.busy_timeout = std::chrono::milliseconds(50);
        if (wants_small_disk) {
            disk.emplace(temp / "data", 2 * 1024 * 1024);
            if (!disk->ok())
                GTEST_SKIP() << "no small file system can be mounted here";
        }
        CommandsFixture::SetUp();
        // Listed for its rules, paused as it is not watched: the runs handle its files at once.
        ASSERT_TRUE(
            storage::insert_folder(pool(), model::new_uuid_v4(), inbox.native(), model::now_utc()));
        ASSERT_TRUE(storage::set_folder_enabled(pool(), inbox.native(), false));
        for (int i = 0; i < kFiles; ++i)
            write_file(inbox / ("f" + std::to_string(i) + ".txt"), "file " + std::to_string(i));
    }

    std::string run() {
        return text_answer("run_rules_on_folder", text_args({{"folderPath", inbox.native()}}));
    }

    // Each file put out has its row, which says where it is.
    void expect_nothing_unrecorded(std::size_t rows_wanted) {
        const auto rows = log_rows();
        EXPECT_EQ(rows.size(), rows_wanted);
        for (const auto& row : rows) {
            EXPECT_EQ(row.result, "success");
            EXPECT_TRUE(exists_here(row.details.value_or(""))) << row.details.value_or("");
        }
        EXPECT_EQ(count_in(out), rows.size());
    }

    static std::size_t count_in(const fs::path& folder) {
        std::error_code missing;
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder, missing), fs::directory_iterator()));
    }

    bool wants_small_disk = false;
    std::optional<dovrel::testing::SmallFileSystem> disk;
    fs::path inbox, out;
};

class FullDisk : public UnwritableLog {
  protected:
    void SetUp() override {
        wants_small_disk = true;
        UnwritableLog::SetUp();
    }
};

TEST_F(FullDisk, AManualRunStopsBeforeTheFirstActionWhoseRowCannotBeWritten) {
    const model::Action actions[] = {model::Move{out}, model::Copy{out}};
    for (const auto& action : actions) {
        const auto rule = make_rule("out", inbox, {action});
        save(rule);
        SCOPED_TRACE(storage::stored_action_type(action));
        ASSERT_TRUE(disk->fill());

        const std::string stopped = run();
        EXPECT_TRUE(
            stopped.starts_with("error: Stopped after 0 files: error returned from "
                                "database: (code: 13) database or disk is full"))
            << stopped;
        EXPECT_EQ(count_in(inbox), static_cast<std::size_t>(kFiles));
        EXPECT_EQ(count_in(out), 0u);  // not moved, and the copy made taken away again
        EXPECT_TRUE(log_rows().empty());

        disk->free_filler();
        EXPECT_EQ(run(), "Processed " + std::to_string(kFiles) + " files in " + inbox.native());
        expect_nothing_unrecorded(kFiles);
        // Back to the start for the next action.
        ASSERT_EQ(answer("clear_activity_logs"), "null");
        ASSERT_EQ(answer("delete_rule", text_args({{"id", storage::stored_id(rule.id)}})), "null");
        for (const auto& entry : fs::directory_iterator(out))
            fs::rename(entry.path(), inbox / entry.path().filename());
        for (const auto& entry : fs::directory_iterator(inbox))
            if (entry.path().filename().native().find(" (1)") != std::string::npos)
                fs::remove(entry.path());
    }
}

TEST_F(UnwritableLog, AManualRunStopsWhileAnotherConnectionHoldsTheDatabase) {
    // A writer that holds the write lock (reads go on, rows cannot be written) and an
    // EXCLUSIVE lock (nothing can be read either), each held past every retry.
    const auto rule = make_rule("out", inbox, {model::Move{out}});
    save(rule);
    for (const char* lock : {"BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
        SCOPED_TRACE(lock);
        auto holder = storage::Connection::open(temp / "data" / storage::kDatabaseFileName);
        ASSERT_TRUE(holder) << holder.error().message;
        ASSERT_TRUE(holder->execute_script(lock));

        EXPECT_EQ(run(),
                  "error: Stopped after 0 files: error returned from database: (code: 5) "
                  "database is locked");
        EXPECT_EQ(count_in(inbox), static_cast<std::size_t>(kFiles));
        EXPECT_EQ(count_in(out), 0u);

        ASSERT_TRUE(holder->execute_script("COMMIT"));
        EXPECT_TRUE(log_rows().empty());
        EXPECT_EQ(run(), "Processed " + std::to_string(kFiles) + " files in " + inbox.native());
        expect_nothing_unrecorded(kFiles);
        ASSERT_EQ(answer("clear_activity_logs"), "null");
        for (const auto& entry : fs::directory_iterator(out))
            fs::rename(entry.path(), inbox / entry.path().filename());
    }
}

// The child's manual run over `inbox`: its answer goes to stderr, where the death test reads it.
[[noreturn]] void run_and_report(const storage::DbPool& pool, const fs::path& inbox) {
    const auto answered = run_rules_on_folder(
        inbox.native(), [&](const fs::path& file) -> std::expected<void, std::string> {
            if (auto done = engine::process_file(file, pool, util::Log{}); !done)
                return std::unexpected(done.error().message);
            return {};
        });
    std::fprintf(stderr, "%s\n", answered ? answered->c_str() : answered.error().c_str());
    std::fflush(stderr);
    std::_Exit(0);
}

// Where no file system can be mounted, and here as well: a limit on the size of the files the
// process may write has the database refuse every row as a full disk does.
void run_under_a_file_size_limit(const fs::path& data, const fs::path& inbox) {
    std::signal(SIGXFSZ, SIG_IGN);  // a refused write fails with EFBIG instead
    // Room for the line below (the test reads it from a file), none for a page of the database
    // or of its journal.
    const rlimit small{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto pool = storage::DbPool::open(data / storage::kDatabaseFileName, {});
    if (!pool)
        std::_Exit(2);
    run_and_report(*pool, inbox);
}

TEST(FileSizeLimit, AManualRunStopsBeforeTheFirstActionWhoseRowCannotBeWritten) {
    TempFolder temp;
    ASSERT_TRUE(temp.ok());
    const auto data = temp / "data";
    const auto inbox = temp / "inbox";
    const auto out = temp / "out";
    fs::create_directories(inbox);
    for (int i = 0; i < kFiles; ++i)
        write_file(inbox / ("f" + std::to_string(i) + ".txt"), "file");
    const auto rule = dovrel::testing::make_rule("out", inbox, {model::Move{out}});
    {
        auto pool = storage::init_database(data);
        ASSERT_TRUE(pool) << pool.error().message;
        ASSERT_TRUE(
            storage::insert_folder(*pool, model::new_uuid_v4(), inbox.native(), model::now_utc()));
        ASSERT_TRUE(storage::save_rule(*pool, rule));
    }
    // Forked while no other thread runs: the child does the run alone, under the limit.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(run_under_a_file_size_limit(data, inbox), ::testing::ExitedWithCode(0),
                "^Stopped after 0 files: error returned from database: \\(code: [0-9]+\\) ");
    EXPECT_EQ(std::distance(fs::directory_iterator(inbox), fs::directory_iterator()), kFiles);
    EXPECT_FALSE(fs::exists(out) && !fs::is_empty(out));

    auto pool = storage::init_database(data);
    ASSERT_TRUE(pool) << pool.error().message;
    EXPECT_TRUE(dovrel::testing::activity_log_rows(*pool).empty());
}

// A limit at the database's present size leaves room for a row and its journal until the
// log needs one more page of the file, which only the commit writes: the last row fails
// after it was written. The action must not stay carried out then.
void run_under_a_limit_at_the_database_size(const fs::path& data, const fs::path& inbox) {
    std::signal(SIGXFSZ, SIG_IGN);
    const auto size = static_cast<rlim_t>(fs::file_size(data / storage::kDatabaseFileName));
    auto pool = storage::DbPool::open(data / storage::kDatabaseFileName, {});
    if (!pool)
        std::_Exit(2);
    const rlimit limit{size, size};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    run_and_report(*pool, inbox);
}

TEST(FileSizeLimit, NoFileIsMovedCopiedOrDeletedWhoseRowFailsAtItsCommit) {
    // More rows than one page of the log holds.
    constexpr int kMany = 300;
    for (const auto kind : {"delete", "move", "copy"}) {
        SCOPED_TRACE(kind);
        TempFolder temp;
        ASSERT_TRUE(temp.ok());
        const auto data = temp / "data";
        const auto inbox = temp / "inbox";
        const auto out = temp / "out";
        fs::create_directories(inbox);
        for (int i = 0; i < kMany; ++i)
            write_file(inbox / ("file-with-a-longish-name-" + std::to_string(i) + ".txt"), "x");
        const std::string_view type = kind;
        const model::Action action = type == "delete" ? model::Action{model::Delete{}}
                                     : type == "move" ? model::Action{model::Move{out}}
                                                      : model::Action{model::Copy{out}};
        const auto rule = dovrel::testing::make_rule("bin", inbox, {action});
        {
            auto pool = storage::init_database(data);
            ASSERT_TRUE(pool) << pool.error().message;
            ASSERT_TRUE(storage::insert_folder(*pool, model::new_uuid_v4(), inbox.native(),
                                               model::now_utc()));
            ASSERT_TRUE(storage::save_rule(*pool, rule));
        }
        GTEST_FLAG_SET(death_test_style, "fast");
        EXPECT_EXIT(run_under_a_limit_at_the_database_size(data, inbox),
                    ::testing::ExitedWithCode(0), "^Stopped after [0-9]+ files: ");

        auto pool = storage::init_database(data);
        ASSERT_TRUE(pool) << pool.error().message;
        const auto rows = dovrel::testing::activity_log_rows(*pool);
        const auto count_in = [](const fs::path& folder) {
            std::error_code missing;
            return std::distance(fs::directory_iterator(folder, missing), fs::directory_iterator());
        };
        const auto logged = static_cast<std::ptrdiff_t>(rows.size());
        EXPECT_LT(logged, kMany);  // the limit was met before the end
        for (const auto& row : rows) {
            EXPECT_EQ(row.result, "success") << row.details.value_or("");
            if (type != "delete") {
                EXPECT_TRUE(fs::exists(row.details.value_or(""))) << row.details.value_or("");
            }
        }
        // Every file gone from the inbox, and every copy, has its row.
        EXPECT_EQ(kMany - count_in(inbox), type == "copy" ? 0 : logged);
        EXPECT_EQ(count_in(out), type == "delete" ? 0 : logged);
    }
}

}  // namespace
}  // namespace dovrel::commands::testing
