// A database that stops taking rows while files come in: the event loop holds them, says so
// once on the log with the cause, and once when writing works again; a database file removed
// or replaced under the running back end stops the actions with one ERROR line until it is
// back. Nothing is moved without its row, and every file is handled once.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/handle_until_done.hpp"
#include "app_fixture.hpp"
#include "storage/activity_write.hpp"
#include "support/small_file_system.hpp"
#include "util/quoted.hpp"

namespace dovrel::app {
namespace {

using dovrel::testing::exists_here;
using dovrel::testing::write_file;
using testing::AppTest;
using testing::count_in;
using testing::make_rule;
using testing::wait_until;
namespace fs = std::filesystem;

class DatabaseTrouble : public AppTest {
  protected:
    // The back end with its events collected, a rule that moves every file out.
    void start_collecting(bool seed_tables = true) {
        if (seed_tables) {
            add_folder(watched);
            rule = make_rule("Out", watched, {model::Move{outside}}, testing::extension_is("txt"));
            save(rule);
        }
        seeding.reset();
        util::Log log([this](const util::LogEvent& event) {
            const std::lock_guard lock(mutex);
            if (event.level == util::LogLevel::Warn || event.level == util::LogLevel::Error)
                lines.push_back(event);
        });
        auto started = start_app(AppOptions{.data_dir = data, .log = log});
        ASSERT_TRUE(started) << started.error().message;
        app.emplace(std::move(*started));
    }

    std::vector<util::LogEvent> seen() {
        const std::lock_guard lock(mutex);
        return lines;
    }

    // `count` files renamed in one after another.
    std::vector<std::string> burst(const std::string& tag, int count) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            const std::string name = tag + "-" + std::to_string(i) + ".txt";
            write_file(temp / name, name);
            fs::rename(temp / name, watched / name);
            names.push_back(name);
        }
        return names;
    }

    // Every file moved out has its row, and no row names a file that is not where it says.
    void expect_no_file_without_its_row() {
        std::size_t rows_naming_out = 0;
        for (const auto& row : rows_of(rule))
            rows_naming_out += row.details.value_or("").starts_with(outside.native());
        EXPECT_LE(count_in(outside), rows_naming_out);
    }

    model::Rule rule;
    std::mutex mutex;
    std::vector<util::LogEvent> lines;
};

TEST_F(DatabaseTrouble, AFullDiskHoldsTheFilesWithOneWarningAndOneWhenItTakesRowsAgain) {
    dovrel::testing::SmallFileSystem disk(data, 2 * 1024 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << "cannot mount a small file system here (not root)";
    start_collecting();
    ASSERT_TRUE(disk.fill());
    const auto names = burst("full", 40);
    ASSERT_TRUE(wait_until([&] { return !seen().empty(); }));
    const auto first = seen().front();
    EXPECT_EQ(first.level, util::LogLevel::Warn);
    EXPECT_EQ(first.message,
              "Holding back file events until the database answers: error returned from "
              "database: (code: 13) database or disk is full");
    expect_no_file_without_its_row();
    const std::size_t held = count_in(watched);
    EXPECT_GT(held, 0u);

    disk.free_filler();
    ASSERT_TRUE(wait_until([&] { return count_in(outside) == names.size(); }));
    for (const auto& name : names)
        EXPECT_TRUE(exists_here(outside / name)) << name;
    EXPECT_EQ(rows_of(rule).size(), names.size());  // each once
    const auto all = seen();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].level, util::LogLevel::Warn);
    EXPECT_EQ(all[1].message, kWritingAgainText);
}

TEST_F(DatabaseTrouble, ADatabaseRemovedOrReplacedStopsTheActionsUntilItIsBack) {
    start_collecting();
    const fs::path file = data / "dovrel.db";
    const fs::path away = temp / "dovrel.db.away";
    struct Case {
        const char* what;
        void (*take)(const fs::path& file, const fs::path& away);
    };
    const Case cases[] = {
        {"moved away", [](const fs::path& f, const fs::path& a) { fs::rename(f, a); }},
        {"replaced by a copy",
         [](const fs::path& f, const fs::path& a) {
             fs::rename(f, a);
             fs::copy_file(a, f);
         }},
    };
    std::size_t handled = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t lines_before = seen().size();
        c.take(file, away);
        const auto names = burst(std::string(c.what).substr(0, 5), 3);
        ASSERT_TRUE(wait_until([&] { return seen().size() > lines_before; }));
        const auto line = seen()[lines_before];
        EXPECT_EQ(line.level, util::LogLevel::Error);
        EXPECT_EQ(line.message, "the database " + dovrel::util::quoted(file.native()) +
                                    " is no longer the file the program opened: it was removed "
                                    "or replaced" +
                                    std::string(kUntilBackText));
        for (const auto& name : names)
            EXPECT_TRUE(exists_here(watched / name)) << name;  // nothing moved meanwhile

        // The file the program opened, back at its name.
        fs::rename(away, file);
        handled += names.size();
        ASSERT_TRUE(wait_until([&] { return count_in(outside) == handled; }));
        EXPECT_EQ(rows_of(rule).size(), handled);
        ASSERT_TRUE(wait_until([&] { return seen().size() == lines_before + 2; }));
        EXPECT_EQ(seen().back().message, kWritingAgainText);
    }
}

// Damage that the mark of a clean end cannot see (its pages spoiled, the file's time put back):
// the start trusts the end, the look at every page after it finds the damage, names it once,
// and leaves the end unmarked, so the next start refuses the file.
TEST_F(DatabaseTrouble, DamageFoundAfterATrustedStartIsNamedAndRefusedAtTheNextStart) {
    {
        auto& pool = seed();
        ASSERT_TRUE(pool.execute(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
            "INSERT INTO activity_log (file_path, action_type, result, details, timestamp) "
            "SELECT '/home/me/f' || i, 'move', 'success', '/home/me/out/f' || i, 'now' FROM n"));
    }
    seeding.reset();
    const fs::path file = data / "dovrel.db";
    ASSERT_TRUE(exists_here(data / "dovrel.clean"));
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    {
        std::FILE* f = std::fopen(file.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        const std::string garbage(4096, '\x5a');
        for (long at = 3 * 4096; at + 4096 <= static_cast<long>(before.st_size); at += 3 * 4096) {
            std::fseek(f, at, SEEK_SET);
            std::fwrite(garbage.data(), 1, garbage.size(), f);
        }
        std::fclose(f);
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    start_collecting(false);
    ASSERT_TRUE(wait_until([&] { return !seen().empty(); }));
    const auto line = seen().front();
    EXPECT_EQ(line.level, util::LogLevel::Warn);
    EXPECT_EQ(line.target, kStorageTarget);
    EXPECT_TRUE(line.message.starts_with(dovrel::util::quoted(file.native()) + " is damaged: "))
        << line.message;
    app.reset();
    EXPECT_FALSE(exists_here(data / "dovrel.clean"));
    const auto again = start_app(AppOptions{data, {}});
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().message.starts_with(
        "Failed to initialize database: " + dovrel::util::quoted(file.native()) + " is damaged: "))
        << again.error().message;
}

// A Delete cut off by a kill, as it leaves the folder: the file under its private name, its
// row a success. `taken` names the file's own name too when another file has come to it.
TEST_F(DatabaseTrouble, AStartPutsBackWhatACutOffDeleteLeftAndJudgesItAgain) {
    struct Case {
        const char* what;
        bool name_taken;
    };
    for (const Case c : {Case{"its name free", false}, Case{"its name taken", true}}) {
        SCOPED_TRACE(c.what);
        app.reset();
        lines.clear();
        fs::remove_all(outside);
        fs::remove_all(data);
        fs::remove_all(watched);
        fs::create_directories(watched / "sub");
        const fs::path home = watched / "sub" / "report.txt";
        const fs::path hidden = watched / "sub" / ".dovrel-delete-Ab3xY9-report.txt";
        write_file(hidden, "the user's report");
        if (c.name_taken)
            write_file(home, "a newer report");
        const auto row = storage::write_activity(
            seed(), storage::NewActivity{.rule_id = std::nullopt,
                                         .file_path = home.native(),
                                         .action_type = "delete",
                                         .result = storage::ActivityResult::Success,
                                         .details = "",
                                         .timestamp = model::now_utc()});
        ASSERT_TRUE(row) << row.error().message;
        start_collecting();  // its rule moves every .txt file out

        const fs::path numbered = watched / "sub" / "report (1).txt";
        ASSERT_TRUE(wait_until([&] { return !exists_here(hidden) && count_in(outside) >= 1u; }));
        // Renamed in, it was judged again: the rule moved it out.
        const fs::path out = outside / (c.name_taken ? "report (1).txt" : "report.txt");
        ASSERT_TRUE(wait_until([&] { return exists_here(out); })) << out;
        EXPECT_EQ(dovrel::testing::read_file(out), "the user's report");
        if (c.name_taken) {  // there before the start, so not a change: left as it was
            EXPECT_EQ(dovrel::testing::read_file(home), "a newer report");
        }

        const auto rows =
            db().fetch_all("SELECT result, details FROM activity_log WHERE id = ?", *row);
        ASSERT_TRUE(rows && rows->size() == 1);
        EXPECT_EQ(rows->front().value_at(0), storage::Value(std::string("error")));
        std::string details = "The program stopped before the delete was finished";
        if (c.name_taken)
            details += "; it is kept as " + dovrel::util::quoted(numbered.native());
        EXPECT_EQ(rows->front().value_at(1), storage::Value(details));
        const auto warned = seen();
        ASSERT_EQ(warned.size(), 1u);
        std::string line = "Put back " + dovrel::util::quoted(home.native()) +
                           " that the program stopped deleting";
        if (c.name_taken)
            line += ", as " + dovrel::util::quoted(numbered.native());
        EXPECT_EQ(warned[0].level, util::LogLevel::Warn);
        EXPECT_EQ(warned[0].message, line);
    }
}

}  // namespace
}  // namespace dovrel::app
