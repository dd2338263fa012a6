// What the program's start writes to the standard error stream about the folders it cannot
// watch. Each test starts the back end as the program does (setup_app, with the program's own
// collector) in a child process and matches all the child writes there.

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/setup.hpp"
#include "app_fixture.hpp"
#include "support/temp_folder.hpp"
#include "util/quoted.hpp"

namespace dovrel::app {
namespace {

using dovrel::testing::exists_here;
using dovrel::testing::write_file;
using testing::AppTest;
using testing::wait_until;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// `text` as a POSIX extended regular expression that matches just it.
std::string literally(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// The line of the warning that `folder` cannot be watched for `cause`.
std::string warning_line(const fs::path& folder, std::string_view cause) {
    return "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z WARN "
           "dovrel_lib::watcher: Cannot watch " +
           literally(util::quoted(folder.native())) + ": " + literally(cause) + "\n";
}

// The whole of what the start writes when it cannot watch `folder` for `cause`: one line.
std::string only_the_warning(const fs::path& folder, std::string_view cause) {
    return "^" + warning_line(folder, cause) + "$";
}

bool write_text(const char* path, std::string_view text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// Makes this process the root of a user namespace of its own whose limit of inotify watches
// is `limit`; the limit of everyone else on the machine stays as it is. The process must have
// one thread.
bool limit_watches_here(int limit) {
    return ::unshare(CLONE_NEWUSER) == 0 && write_text("/proc/self/uid_map", "0 0 1") &&
           write_text("/proc/self/setgroups", "deny") &&
           write_text("/proc/self/gid_map", "0 0 1") &&
           write_text("/proc/sys/user/max_inotify_watches", std::to_string(limit));
}

// Whether a child can limit its watches so.
bool can_limit_watches() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(limit_watches_here(1) ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

class StartLog : public AppTest {
  protected:
    // Lists `folders`, in this order, then `watched`; then, in a child that first runs
    // `in_child`, starts the back end as the program does, runs `while_running` and shows
    // that `watched` is watched: the child ends with 0 once a file dropped there has been
    // handled. All the child writes to the standard error stream must match `expected`.
    void expect_start_writes(
        const std::vector<fs::path>& folders, const std::string& expected,
        const std::function<void()>& in_child = [] {},
        const std::function<void()>& while_running = [] {}) {
        for (const auto& folder : folders)
            add_folder(folder);
        add_folder(watched);
        seeding.reset();  // forked with no thread of the back end
        GTEST_FLAG_SET(death_test_style, "fast");
        EXPECT_EXIT(start_and_handle_one_file(in_child, while_running),
                    ::testing::ExitedWithCode(0), expected);
    }

  private:
    [[noreturn]] void start_and_handle_one_file(const std::function<void()>& in_child,
                                                const std::function<void()>& while_running) {
        in_child();
        bool handled = false;
        {
            const App app = setup_app(AppOptions{data, {}});
            while_running();
            write_file(watched / "one.flush", "1");
            handled = wait_until([&] { return exists_here(flushed / "one.flush"); });
        }
        std::exit(handled ? 0 : 1);
    }
};

TEST_F(StartLog, ACleanStartWritesNothing) {
    const fs::path other = temp / "other";
    fs::create_directories(other / "inner");
    expect_start_writes({other}, "^$");
}

TEST_F(StartLog, AFolderThatIsGoneIsNamedWithTheSystemsText) {
    const fs::path gone = temp / "gone";
    expect_start_writes({gone}, only_the_warning(gone, "No such file or directory (os error 2)"));
}

TEST_F(StartLog, AFolderPastTheWatchLimitIsNamedAndTheNextIsWatched) {
    if (!can_limit_watches())
        GTEST_SKIP() << "no user namespace of its own can be made here";
    // More folders than the limit of the child's namespace; `watched` fits within it.
    const fs::path tree = temp / "tree";
    for (int i = 0; i < 40; ++i)
        fs::create_directories(tree / ("sub-" + std::to_string(i)));
    expect_start_writes({tree}, only_the_warning(tree, "OS file watch limit reached."),
                        [] { ASSERT_TRUE(limit_watches_here(10)); });
}

TEST_F(StartLog, SubFoldersMadePastTheWatchLimitAreNamed) {
    if (!can_limit_watches())
        GTEST_SKIP() << "no user namespace of its own can be made here";
    // `watched` and two sub-folders fit within the limit; the other two do not, whichever
    // they are: the walk takes new folders in no fixed order.
    const std::string quoted_start = util::quoted((watched / "sub-").native());
    const std::string refused =
        "[0-9TZ:.-]+ ERROR dovrel_lib::watcher: Watch error: Error "
        "\\{ kind: MaxFilesWatch, paths: \\[" +
        literally(quoted_start.substr(0, quoted_start.size() - 1)) + "[0-3]\"\\] \\}\n";
    expect_start_writes(
        {}, "^" + refused + refused + "$", [] { ASSERT_TRUE(limit_watches_here(3)); },
        [this] {
            for (int i = 0; i < 4; ++i)
                fs::create_directories(watched / ("sub-" + std::to_string(i)));
            settle(watched, true);
        });
}

TEST_F(StartLog, FoldersTheUserMayNotReadAreNamedAndTheOthersWatched) {
    // The child runs as a user without privileges, to whom everything of the test belongs
    // but the folders' permission bits shut it out (root would pass them by): a watched
    // folder, and a sub-folder of one, which the watcher passes over with its warning.
    const fs::path shut = temp / "shut";
    const fs::path shut_below = watched / "private";
    fs::create_directories(shut);
    fs::create_directories(shut_below);
    seed();
    for (const auto& entry : fs::recursive_directory_iterator(temp.path()))
        ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    ASSERT_EQ(::lchown(temp.path().c_str(), kNobody, kNobody), 0);
    fs::permissions(shut, fs::perms::none);
    fs::permissions(shut_below, fs::perms::none);
    expect_start_writes(
        {shut},
        "^" + warning_line(shut, "No path was found.") +
            warning_line(shut_below, "Permission denied (os error 13)") + "$",
        [] {
            ASSERT_EQ(::setgroups(0, nullptr), 0);
            ASSERT_EQ(::setgid(kNobody), 0);
            ASSERT_EQ(::setuid(kNobody), 0);
        },
        [this] { settle(watched, true); });
}

}  // namespace
}  // namespace dovrel::app
