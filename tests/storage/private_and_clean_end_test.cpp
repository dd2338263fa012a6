// The data folder is the user's alone, and a start after a clean end trusts the file without
// reading every page, while any other end makes it read them all.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "storage/clean_end.hpp"
#include "storage/data_folder_lock.hpp"
#include "storage/database.hpp"
#include "support/temp_folder.hpp"

namespace dovrel::storage {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::exists_here;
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
        // Taken away before anything is written: a kill from here on leaves no mark.
        EXPECT_FALSE(exists_here(data / kCleanEndFileName));
    }
    // A process killed while it writes: no mark, so the next start reads every page.
    const pid_t child = ::fork();
    if (child == 0) {
        auto pool = init_database(data);
        if (pool)
            (void)pool->execute(rows_of_text(10));
        std::_Exit(pool ? 0 : 1);  // no destructor runs, as at a kill
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(exists_here(data / kCleanEndFileName));
    auto after_kill = open_database(data);
    ASSERT_TRUE(after_kill) << after_kill.error().message;
    EXPECT_TRUE(after_kill->pages_checked);
}

TEST_F(DataFolder, AMarkIsNotTrustedForAFileChangedOrBeingWrittenSince) {
    struct Case {
        const char* what;
        void (*after_end)(const fs::path& file);
    };
    const Case cases[] = {
        {"pages damaged by another program", [](const fs::path& f) { damage_pages(f); }},
        {"a journal beside it", [](const fs::path& f) { write_file(f.native() + "-journal", ""); }},
        {"a write-ahead log beside it",
         [](const fs::path& f) { write_file(f.native() + "-wal", ""); }},
        {"the file replaced by a copy",
         [](const fs::path& f) {
             fs::copy_file(f, f.native() + ".copy");
             fs::rename(f.native() + ".copy", f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data);
        {
            auto pool = init_database(data);
            ASSERT_TRUE(pool) << pool.error().message;
            ASSERT_TRUE(pool->execute(rows_of_text(3000)));
        }
        ASSERT_TRUE(exists_here(data / kCleanEndFileName));
        c.after_end(file);
        EXPECT_FALSE(take_clean_end_mark(data, file));
        EXPECT_FALSE(exists_here(data / kCleanEndFileName));
    }
    // The damaged file, its mark left as the end wrote it, is refused as damaged.
    fs::remove_all(data);
    {
        auto pool = init_database(data);
        ASSERT_TRUE(pool);
        ASSERT_TRUE(pool->execute(rows_of_text(3000)));
    }
    damage_pages(file);
    const auto refused = open_database(data);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find(" is damaged: "), std::string::npos)
        << refused.error().message;
}

}  // namespace
}  // namespace dovrel::storage
