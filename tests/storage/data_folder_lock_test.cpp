/*
 * Tests lock_data_folder, which creates the data folder if needed and holds a lock file in it. It
 * returns the lock, or an error that tells a lock already held from a folder that cannot hold one.
 * The lock lasts as long as the returned object, and a second attempt fails in this process as in
 * another. A holder that is killed, or that is outlived by a program it started, leaves the folder
 * free.
 */
#include "storage/data_folder_lock.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>

#include "support/temp_folder.hpp"

extern char** environ;

namespace dovrel::storage {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::TempFolder;

// True only for a refusal because the lock is held; success and any other error give false.
bool held(const std::expected<DataFolderLock, LockError>& lock) {
    return !lock && std::holds_alternative<LockHeld>(lock.error());
}

// A child process that ends only when killed.
class Child {
  public:
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { kill_and_wait(); }
    // Kills it with SIGKILL and reaps it.
    void kill_and_wait() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

  private:
    pid_t pid_;
};

TEST(DataFolderLock, OneHolderAtATimeAndTheFolderIsMadeWhenMissing) {
    TempFolder temp;
    const fs::path data = temp / "share" / "com.dovrel.app";
    // The optional wraps the result so that reset can drop the lock midway through the test.
    std::optional first{lock_data_folder(data)};
    ASSERT_TRUE(*first);
    EXPECT_TRUE(fs::is_regular_file(data / "dovrel.lock"));
    // Taking the lock makes dovrel.lock only, not the database.
    EXPECT_FALSE(fs::exists(data / "dovrel.db"));
    // Another open of the lock file, in this process or any other, finds it held.
    EXPECT_TRUE(held(lock_data_folder(data)));
    EXPECT_TRUE(held(lock_data_folder(temp / "share" / "." / "com.dovrel.app")));
    // Another folder is another lock.
    EXPECT_TRUE(lock_data_folder(temp / "elsewhere"));
    first.reset();
    EXPECT_TRUE(lock_data_folder(data));
}

TEST(DataFolderLock, AFolderThatCannotHoldTheLockFileIsNamedByItsError) {
    TempFolder temp;
    { std::ofstream(temp / "file") << "not a folder"; }
    const auto under_file = lock_data_folder(temp / "file");
    ASSERT_FALSE(under_file);
    const auto* unavailable = std::get_if<LockUnavailable>(&under_file.error());
    ASSERT_NE(unavailable, nullptr);
    EXPECT_EQ(unavailable->error.value(), ENOTDIR);
}

TEST(DataFolderLock, AKilledHolderLeavesTheFolderFree) {
    TempFolder temp;
    const fs::path data = temp / "data";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(ready[0]);
        // The child reports 'y' or 'n' over the pipe and then waits in pause until it is killed.
        auto lock = lock_data_folder(data);
        const char taken = lock ? 'y' : 'n';
        (void)!::write(ready[1], &taken, 1);
        for (;;)
            ::pause();
    }
    Child holder(pid);
    ::close(ready[1]);
    char taken = 0;
    // The read blocks until the child has tried the lock, so the check below runs while it is
    // held. With the parent's write end closed, a child that dies first makes read return zero
    // instead of hanging.
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(taken, 'y');
    EXPECT_TRUE(held(lock_data_folder(data)));
    holder.kill_and_wait();
    // Once the holder is killed and reaped, the lock can be taken again.
    EXPECT_TRUE(lock_data_folder(data));
}

TEST(DataFolderLock, AChildProcessDoesNotKeepTheLock) {
    // A program started while the lock is held (the web view's processes, a link's opener)
    // outlives the holder without keeping the folder locked.
    TempFolder temp;
    const fs::path data = temp / "data";
    std::optional lock{lock_data_folder(data)};
    ASSERT_TRUE(*lock);
    pid_t pid = 0;
    char sleep_program[] = "/bin/sleep";
    char seconds[] = "600";
    char* arguments[] = {sleep_program, seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&pid, sleep_program, nullptr, nullptr, arguments, environ), 0);
    // The sleep program starts while the lock is held and keeps running after it is released; the
    // Child kills it when the test ends.
    Child child(pid);
    lock.reset();
    EXPECT_TRUE(lock_data_folder(data));
}

}  // namespace
}  // namespace dovrel::storage
