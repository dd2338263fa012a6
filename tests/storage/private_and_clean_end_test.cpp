// The data folder is the user's alone, and a start after a clean end trusts the file without
// reading every page, while any other end makes it read them all.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "storage/clean_end.hpp"
#include "storage/data_folder_lock.hpp"
#include "storage/database.hpp"
#include "storage/sqlite.hpp"
#include "support/temp_folder.hpp"

namespace dovrel::storage {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::exists_here;
using dovrel::testing::read_file;
using dovrel::testing::write_file;

mode_t mode_of(const fs::path& path) {
    struct stat there {};
    EXPECT_EQ(::stat(path.c_str(), &there), 0) << path;
    return there.st_mode & 07777;
}

// The umask of the usual session for the test's length.
class UsualUmask {
  public:
    UsualUmask() : before_(::umask(022)) {}
    ~UsualUmask() { ::umask(before_); }

  private:
    mode_t before_;
};

class DataFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        // Another user may pass through the folders above, so only the data folder's own
        // modes keep the database from them.
        fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
        data = temp / "share" / "com.dovrel.app";
        file = data / kDatabaseFileName;
    }

    dovrel::testing::TempFolder temp;
    fs::path data, file;
};

// Whether the user "nobody" can read `path`: a child that takes that user's ids and opens it.
// nullopt where this process cannot change its ids (not root).
std::optional<bool> nobody_can_read(const fs::path& path) {
    if (::geteuid() != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            std::_Exit(2);
        std::_Exit(::access(path.c_str(), R_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 2)
        return std::nullopt;
    return WEXITSTATUS(status) == 0;
}

TEST_F(DataFolder, AFirstStartUnderTheUsualUmaskMakesEverythingPrivate) {
    const UsualUmask umask;
    {
        auto lock = lock_data_folder(data);
        ASSERT_TRUE(lock);
        auto pool = init_database(data);
        ASSERT_TRUE(pool) << pool.error().message;
        // A write leaves its journal behind for a moment; it takes the file's mode.
        ASSERT_TRUE(pool->execute("PRAGMA journal_mode = PERSIST"));
        ASSERT_TRUE(
            pool->execute("INSERT INTO watched_folders (id, path, mode, created_at) "
                          "VALUES ('i', '/home/me/Secret', 'realtime', 'now')"));
        EXPECT_EQ(mode_of(data), 0700u);
        EXPECT_EQ(mode_of(data.parent_path()), 0755u);  // the folders above are as any
        EXPECT_EQ(mode_of(file), 0600u);
        EXPECT_EQ(mode_of(file.native() + "-journal"), 0600u);
        EXPECT_EQ(mode_of(data / kLockFileName), 0600u);
        ASSERT_TRUE(pool->execute("PRAGMA journal_mode = DELETE"));
    }
    EXPECT_EQ(mode_of(data / kCleanEndFileName), 0600u);
    const auto readable = nobody_can_read(file);
    if (!readable)
        GTEST_SKIP() << "cannot act as another user here (not root)";
    EXPECT_FALSE(*readable);
    // The file itself refuses them too, should the folder be opened to them.
    fs::permissions(data, fs::perms::others_exec, fs::perm_options::add);
    EXPECT_FALSE(*nobody_can_read(file));
}

TEST_F(DataFolder, AStartMakesAnOpenFolderAndItsFilesPrivate) {
    const UsualUmask umask;
    ASSERT_TRUE(lock_data_folder(data));
    ASSERT_TRUE(init_database(data));
    // As an earlier build left them.
    ::chmod(data.c_str(), 0755);
    ::chmod(file.c_str(), 0644);
    ::chmod((data / kLockFileName).c_str(), 0664);
    ASSERT_TRUE(init_database(data));
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(data / kLockFileName), 0600u);
}

// Damage after the end that the mark cannot have seen: a write by another program.
void damage_pages(const fs::path& file) {
    const auto size = fs::file_size(file);
    std::FILE* f = std::fopen(file.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    const std::string garbage(4096, '\x5a');
    for (std::uintmax_t at = 2 * 4096; at + 4096 <= size; at += 3 * 4096) {
        std::fseek(f, static_cast<long>(at), SEEK_SET);
        std::fwrite(garbage.data(), 1, garbage.size(), f);
    }
    std::fclose(f);
}

std::string rows_of_text(std::size_t count) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(count) +
           ") INSERT INTO activity_log (file_path, action_type, result, details, timestamp) "
           "SELECT '/home/me/f' || i, 'move', 'success', '/home/me/out/f' || i, 'now' FROM n";
}

// Runs `body` in a child process, which it ends with std::_Exit where it is to be killed: no
// destructor runs and nothing is closed, as at a kill. Forked while the test has no thread of
// its own running.
void in_child_killed(const std::function<void()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        std::_Exit(2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(DataFolder, OnlyAnEndThatClosedEveryConnectionIsMarkedClean) {
    {
        auto opened = open_database(data);
        ASSERT_TRUE(opened) << opened.error().message;
        EXPECT_TRUE(opened->pages_checked);  // no mark on a first start
        ASSERT_TRUE(opened->pool.execute(rows_of_text(2000)));
        auto borrowed = opened->pool.acquire();
        ASSERT_TRUE(borrowed);
        { [[maybe_unused]] auto last_handle = std::move(opened->pool); }
        EXPECT_FALSE(exists_here(data / kCleanEndFileName));  // a connection is still open
    }
    EXPECT_TRUE(exists_here(data / kCleanEndFileName));
    {
        auto opened = open_database(data);
        ASSERT_TRUE(opened) << opened.error().message;
        EXPECT_FALSE(opened->pages_checked);  // the clean end is trusted
        // The mark stays: each commit of this run makes it name another version of the file.
        EXPECT_TRUE(exists_here(data / kCleanEndFileName));
        EXPECT_TRUE(ended_cleanly(data, file));
        ASSERT_TRUE(opened->pool.execute(rows_of_text(10)));
        EXPECT_FALSE(ended_cleanly(data, file));
    }
    // A process killed once it has written: the next start reads every page.
    in_child_killed([&] {
        auto pool = init_database(data);
        std::_Exit(pool && pool->execute(rows_of_text(10)) ? 0 : 1);
    });
    EXPECT_TRUE(exists_here(data / kCleanEndFileName));
    auto after_kill = open_database(data);
    ASSERT_TRUE(after_kill) << after_kill.error().message;
    EXPECT_TRUE(after_kill->pages_checked);
    EXPECT_FALSE(exists_here(data / kCleanEndFileName)) << "the stale mark is gone";
}

// A data folder whose database ended cleanly, with rows in it.
void end_cleanly(const fs::path& data) {
    fs::remove_all(data);
    {
        auto pool = init_database(data);
        ASSERT_TRUE(pool) << pool.error().message;
        ASSERT_TRUE(pool->execute(rows_of_text(3000)));
    }
    ASSERT_TRUE(exists_here(data / kCleanEndFileName));
}

TEST_F(DataFolder, TheMarkIsTrustedOnlyForTheFileAsItEndedWithNothingBesideIt) {
    const fs::path other_data = temp / "other" / "com.dovrel.app";
    // What the next start does: trust the end and look at the header and the schema, or read
    // every page (and refuse the file where it finds damage).
    enum class Start { Trusts, ReadsEveryPage, RefusesTheDamage };
    struct Case {
        const char* what;
        std::function<void()> after_end;
        Start start;
    };
    const Case cases[] = {
        {"the clean end itself", [] {}, Start::Trusts},
        {"a run that only read",
         [&] {
             auto pool = init_database(data);
             ASSERT_TRUE(pool);
             ASSERT_TRUE(pool->fetch_all("SELECT count(*) FROM activity_log"));
         },
         Start::Trusts},
        {"a run killed before it wrote",
         [&] {
             in_child_killed([&] {
                 auto pool = init_database(data);
                 std::_Exit(pool ? 0 : 1);
             });
         },
         Start::Trusts},
        {"a run killed after a commit",
         [&] {
             in_child_killed([&] {
                 auto pool = init_database(data);
                 std::_Exit(pool && pool->execute(rows_of_text(10)) ? 0 : 1);
             });
             ASSERT_FALSE(exists_here(file.native() + "-journal"));
         },
         Start::ReadsEveryPage},
        {"a write by another program cut off, its journal left",
         [&] {
             in_child_killed([&] {
                 auto connection = Connection::open(file);
                 std::_Exit(connection &&
                                    connection->execute_script(
                                        "PRAGMA cache_size = 2; BEGIN; UPDATE activity_log SET "
                                        "details = hex(randomblob(200))")
                                ? 0
                                : 1);
             });
             ASSERT_TRUE(exists_here(file.native() + "-journal"));
         },
         Start::ReadsEveryPage},
        {"a write by another program that put back the file's time",
         [&] {
             struct stat before {};
             ASSERT_EQ(::stat(file.c_str(), &before), 0);
             {
                 auto connection = Connection::open(file);
                 ASSERT_TRUE(connection);
                 ASSERT_TRUE(connection->execute_script(
                     "UPDATE activity_log SET details = '/elsewhere' WHERE id = 1"));
             }
             ASSERT_EQ(fs::file_size(file), static_cast<std::uintmax_t>(before.st_size));
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
         },
         Start::ReadsEveryPage},
        {"an empty journal beside it", [&] { write_file(file.native() + "-journal", ""); },
         Start::ReadsEveryPage},
        {"a write-ahead log beside it", [&] { write_file(file.native() + "-wal", ""); },
         Start::ReadsEveryPage},
        {"pages damaged by another program", [&] { damage_pages(file); }, Start::RefusesTheDamage},
        {"the file replaced by a copy",
         [&] {
             fs::copy_file(file, file.native() + ".copy");
             fs::rename(file.native() + ".copy", file);
         },
         Start::ReadsEveryPage},
        {"the mark of another data folder's file",
         [&] {
             end_cleanly(other_data);
             fs::copy_file(other_data / kCleanEndFileName, data / kCleanEndFileName,
                           fs::copy_options::overwrite_existing);
         },
         Start::ReadsEveryPage},
        {"a mark as an earlier build wrote it, without the change counter",
         [&] {
             std::string mark = read_file(data / kCleanEndFileName);
             ASSERT_GT(mark.size(), 10u);
             write_file(data / kCleanEndFileName, mark.substr(0, mark.rfind(' ')) + "\n");
         },
         Start::ReadsEveryPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        end_cleanly(data);
        c.after_end();
        EXPECT_EQ(ended_cleanly(data, file), c.start == Start::Trusts);
        auto opened = open_database(data);
        if (c.start == Start::RefusesTheDamage) {
            ASSERT_FALSE(opened);
            EXPECT_NE(opened.error().message.find(" is damaged: "), std::string::npos)
                << opened.error().message;
            continue;
        }
        ASSERT_TRUE(opened) << opened.error().message;
        EXPECT_EQ(opened->pages_checked, c.start == Start::ReadsEveryPage);
    }
}

}  // namespace
}  // namespace dovrel::storage
