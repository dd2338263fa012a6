// A back end killed with SIGKILL at a random moment of its work leaves nothing it did without
// its row: every file at a destination has a success row naming it, every file is whole in
// one place (a copy whole in both), and no temporary is left. The back end is a child process
// (tests/drivers/engine_driver.cpp) running the real engine, and for a burst the real watcher
// and event loop, on a real data folder; this side kills it and then reads the rows with a
// connection of its own.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/file_batch.hpp"
#include "model/rule.hpp"
#include "storage/database.hpp"
#include "storage/folders_table.hpp"
#include "storage/records.hpp"
#include "storage/rules_table.hpp"
#include "storage/stored_forms.hpp"
#include "support/rules.hpp"
#include "support/small_file_system.hpp"
#include "support/temp_folder.hpp"
#include "util/unique_fd.hpp"

extern char** environ;

namespace dovrel::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using dovrel::testing::read_file;
using dovrel::testing::write_file;

constexpr auto kDeadline = std::chrono::seconds(90);
constexpr int kRounds = 10;

// The driver, started with its standard output on a pipe; killed and reaped when it goes.
class Child {
  public:
    static std::optional<Child> spawn(const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return std::nullopt;
        util::UniqueFd read_end(fds[0]);
        util::UniqueFd write_end(fds[1]);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
        std::vector<char*> argv;
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return std::nullopt;
        return Child(pid, std::move(read_end));
    }

    Child(Child&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), out_(std::move(other.out_)) {}
    Child& operator=(Child&&) = delete;
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            (void)reap();
        }
    }

    // The next line of its output, or none once the deadline passes or the output ends.
    std::optional<std::string> read_line() {
        const auto deadline = Clock::now() + kDeadline;
        std::string line;
        while (Clock::now() < deadline) {
            pollfd p{out_.get(), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char c = 0;
            if (::read(out_.get(), &c, 1) != 1)
                return std::nullopt;
            if (c == '\n')
                return line;
            line += c;
        }
        return std::nullopt;
    }

    bool running() const {
        siginfo_t info{};
        info.si_pid = 0;
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }

    // SIGKILL, then the status; true when the signal ended it (it had not finished yet).
    bool kill_hard() {
        ::kill(pid_, SIGKILL);
        const int status = reap();
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

  private:
    Child(pid_t pid, util::UniqueFd out) : pid_(pid), out_(std::move(out)) {}

    int reap() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

    pid_t pid_ = -1;
    util::UniqueFd out_;
};

std::size_t count_in(const fs::path& folder) {
    std::error_code missing;
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder, missing), fs::directory_iterator()));
}

enum class Kind { Move, Copy };

// One round: its folders, its rule and the files it starts with (name and contents).
struct Round {
    fs::path inbox, out, staging;
    model::Rule rule;
    std::map<std::string, std::string> files;
};

class HardKill : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        data = temp / "data";
        auto opened = storage::init_database(data);
        ASSERT_TRUE(opened) << opened.error().message;
        pool.emplace(std::move(*opened));
        const auto seed = std::random_device{}();
        random.seed(seed);
        RecordProperty("seed", std::to_string(seed));
    }

    // A watched folder with `count` files (in `staging` instead, to be renamed in, when
    // `staged`), and its rule that moves or copies them out.
    Round make_round(int number, Kind kind, std::size_t count, std::size_t size, bool staged) {
        Round round;
        const std::string tag = std::to_string(number);
        round.inbox = temp / ("in-" + tag);
        round.out = temp / ("out-" + tag);
        round.staging = temp / ("staging-" + tag);
        fs::create_directories(round.inbox);
        fs::create_directories(round.staging);
        EXPECT_TRUE(storage::insert_folder(*pool, model::new_uuid_v4(), round.inbox.native(),
                                           model::now_utc()));
        const model::Action action = kind == Kind::Move ? model::Action{model::Move{round.out}}
                                                        : model::Action{model::Copy{round.out}};
        round.rule = dovrel::testing::make_rule("out " + tag, round.inbox, {action});
        EXPECT_TRUE(storage::save_rule(*pool, round.rule));
        for (std::size_t i = 0; i < count; ++i) {
            const std::string name = "file-" + std::to_string(i) + ".bin";
            std::string contents = "round " + tag + " file " + std::to_string(i) + " ";
            contents.resize(size, static_cast<char>('a' + i % 26));
            write_file((staged ? round.staging : round.inbox) / name, contents);
            round.files.emplace(name, std::move(contents));
        }
        return round;
    }

    std::vector<model::ActivityLogEntry> rows_of(const model::Rule& rule) {
        std::vector<model::ActivityLogEntry> entries;
        const auto rows =
            pool->fetch_all("SELECT * FROM activity_log WHERE rule_id = ? ORDER BY id",
                            storage::stored_id(rule.id));
        EXPECT_TRUE(rows) << rows.error().message;
        if (rows) {
            for (const auto& row : *rows) {
                auto entry = storage::read_activity_log_row(row);
                EXPECT_TRUE(entry);
                if (entry)
                    entries.push_back(std::move(*entry));
            }
        }
        return entries;
    }

    // What the killed back end left of the round, against its rows.
    void check(const Round& round, Kind kind) {
        for (const auto& folder : {round.inbox, round.out, round.staging})
            for (const auto& entry : fs::directory_iterator(folder))
                EXPECT_FALSE(entry.path().filename().native().starts_with(".dovrel-"))
                    << "a temporary is left: " << entry.path();
        const auto rows = rows_of(round.rule);
        std::map<std::string, const model::ActivityLogEntry*> by_landing;
        int without_file = 0;
        for (const auto& row : rows) {
            EXPECT_EQ(row.result, "success") << row.details.value_or("");
            EXPECT_EQ(row.action_type, kind == Kind::Move ? "move" : "copy");
            const std::string landing = row.details.value_or("");
            by_landing.emplace(landing, &row);
            if (!fs::exists(landing)) {
                // A row of the batch in hand when the kill came: its action did not happen.
                ++without_file;
                EXPECT_TRUE(fs::exists(row.file_path)) << row.file_path;
            }
        }
        // Rows are committed a batch at a time before its actions, so at most one batch's.
        EXPECT_LE(without_file, static_cast<int>(engine::kMostBatchFiles));
        for (const auto& entry : fs::directory_iterator(round.out)) {
            const auto name = entry.path().filename().native();
            const auto found = by_landing.find(entry.path().native());
            ASSERT_NE(found, by_landing.end()) << "no row names " << entry.path();
            EXPECT_EQ(found->second->file_path, (round.inbox / name).native());
            ASSERT_TRUE(round.files.contains(name)) << entry.path();
            EXPECT_EQ(read_file(entry.path()), round.files.at(name)) << entry.path();
        }
        for (const auto& [name, contents] : round.files) {
            const auto at_home = round.inbox / name;
            const auto staged = round.staging / name;
            const bool home = fs::exists(at_home);
            const bool out = fs::exists(round.out / name);
            if (kind == Kind::Move) {
                EXPECT_EQ(int(home) + int(out) + int(fs::exists(staged)), 1) << name;
            } else {
                EXPECT_TRUE(home || fs::exists(staged)) << name;
                EXPECT_TRUE(!out || home) << name;
            }
            if (home) {
                EXPECT_EQ(read_file(at_home), contents) << at_home;
            }
        }
    }

    // A moment at random within the first half of `count` files.
    std::size_t threshold(std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(1, count / 2)(random);
    }

    std::string driver() const { return DOVREL_ENGINE_DRIVER; }

    // Kills a manual run of moves or copies once it has put out a random number of files.
    void kill_manual_runs(Kind kind, std::size_t size) {
        constexpr std::size_t kFiles = 300;
        int killed_midway = 0;
        for (int number = 0; number < kRounds; ++number) {
            SCOPED_TRACE("round " + std::to_string(number));
            const Round round = make_round(number, kind, kFiles, size, false);
            auto child = Child::spawn({driver(), "run", data.native(), round.inbox.native()});
            ASSERT_TRUE(child);
            ASSERT_EQ(child->read_line(), "ready");
            const std::size_t at = threshold(kFiles);
            const auto deadline = Clock::now() + kDeadline;
            while (count_in(round.out) < at && child->running() && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (child->kill_hard())
                ++killed_midway;
            check(round, kind);
        }
        RecordProperty("killed_midway", killed_midway);
    }

    dovrel::testing::TempFolder temp;
    fs::path data;
    std::optional<storage::DbPool> pool;
    std::mt19937 random;
};

TEST_F(HardKill, DuringAManualRunOfMoves) {
    kill_manual_runs(Kind::Move, 64);
}

TEST_F(HardKill, DuringAManualRunOfCopies) {
    kill_manual_runs(Kind::Copy, 16 * 1024);
}

// Files renamed into a watched folder one after another, moved or copied out by the watcher's
// back end, which is killed once it has put out a random number of them.
TEST_F(HardKill, DuringAWatchedBurst) {
    constexpr std::size_t kFiles = 200;
    for (int number = 0; number < kRounds; ++number) {
        SCOPED_TRACE("round " + std::to_string(number));
        const Kind kind = number % 2 == 0 ? Kind::Move : Kind::Copy;
        const Round round = make_round(number, kind, kFiles, 4096, true);
        auto child = Child::spawn({driver(), "watch", data.native()});
        ASSERT_TRUE(child);
        ASSERT_EQ(child->read_line(), "ready");
        const std::size_t at = threshold(kFiles);
        for (const auto& [name, contents] : round.files) {
            fs::rename(round.staging / name, round.inbox / name);
            if (count_in(round.out) >= at)
                break;
        }
        const auto deadline = Clock::now() + kDeadline;
        while (count_in(round.out) < at && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        EXPECT_TRUE(child->kill_hard());
        check(round, kind);
    }
}

// A manual run of Deletes killed at random moments: a file the kill caught between its take
// to a private name and its removal is put back at the next start, its row made an error.
// After that start no private name is left, and every file is either gone with its success
// row or whole at its name with no success row that says it was deleted.
TEST_F(HardKill, DuringADeleteBurstAndTheStartAfter) {
    constexpr std::size_t kFiles = 200;
    int put_back = 0;
    for (int number = 0; number < kRounds; ++number) {
        SCOPED_TRACE("round " + std::to_string(number));
        // Every other round the kill comes as soon as a look finds a file under its private
        // name, past a random number of files: the moment a random kill seldom hits. Its
        // files are fewer and larger, on a tmpfs where it can be had, whose removal of a
        // large file takes long enough for the look to find it taken.
        const bool at_a_take = number % 2 == 1;
        std::optional<dovrel::testing::SmallFileSystem> disk;
        if (at_a_take)
            disk.emplace(temp / ("in-" + std::to_string(number)), 512u << 20);
        const std::size_t files = at_a_take ? 12 : kFiles;
        Round round =
            make_round(number, Kind::Move, files, at_a_take ? 16u << 20 : 64u << 10, false);
        // The round's rule deletes instead; the move rule is not stored.
        round.rule = dovrel::testing::make_rule("delete " + std::to_string(number), round.inbox,
                                                {model::Delete{}});
        ASSERT_TRUE(pool->execute("DELETE FROM rules WHERE folder_id = ?", round.inbox.native()));
        ASSERT_TRUE(storage::save_rule(*pool, round.rule));
        // A manual run leaves files written within the quiet time to the watcher.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        {
            auto child = Child::spawn({driver(), "run", data.native(), round.inbox.native()});
            ASSERT_TRUE(child);
            ASSERT_EQ(child->read_line(), "ready");
            const std::size_t at = threshold(files);
            const auto deadline = Clock::now() + kDeadline;
            const auto taken_now = [&] {
                for (const auto& entry : fs::directory_iterator(round.inbox))
                    if (entry.path().filename().native().starts_with(".dovrel-delete-"))
                        return true;
                return false;
            };
            while (child->running() && Clock::now() < deadline) {
                const bool past = files - count_in(round.inbox) >= at;
                if (past && (!at_a_take || taken_now()))
                    break;
                if (!at_a_take)
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            child->kill_hard();
        }
        for (const auto& entry : fs::directory_iterator(round.inbox))
            put_back += entry.path().filename().native().starts_with(".dovrel-delete-");
        // The start after: the rule paused, so that what comes back stays to be looked at.
        ASSERT_TRUE(pool->execute("UPDATE rules SET enabled = 0 WHERE id = ?",
                                  storage::stored_id(round.rule.id)));
        {
            auto child = Child::spawn({driver(), "watch", data.native()});
            ASSERT_TRUE(child);
            ASSERT_EQ(child->read_line(), "ready");
            const auto deadline = Clock::now() + kDeadline;
            const auto private_left = [&] {
                for (const auto& entry : fs::directory_iterator(round.inbox))
                    if (entry.path().filename().native().starts_with(".dovrel-"))
                        return true;
                return false;
            };
            while (private_left() && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_FALSE(private_left());
            // The row is put right before the name comes back; kill it once that is done.
            EXPECT_TRUE(child->kill_hard());
        }
        ASSERT_TRUE(
            pool->execute("DELETE FROM watched_folders WHERE path = ?", round.inbox.native()));
        std::map<std::string, int> done_rows;
        for (const auto& row : rows_of(round.rule)) {
            EXPECT_EQ(row.action_type, "delete");
            if (row.result == "success")
                ++done_rows[row.file_path];
            else
                EXPECT_EQ(row.details.value_or(""),
                          "The program stopped before the delete was finished")
                    << row.file_path;
        }
        for (const auto& [name, contents] : round.files) {
            const auto path = round.inbox / name;
            if (fs::exists(path)) {
                EXPECT_EQ(read_file(path), contents) << path;
                EXPECT_EQ(done_rows[path.native()], 0) << "a success row for a file kept: " << path;
            } else {
                EXPECT_EQ(done_rows[path.native()], 1) << "gone without its row: " << path;
            }
        }
    }
    RecordProperty("put_back", put_back);
}

}  // namespace
}  // namespace dovrel::app
