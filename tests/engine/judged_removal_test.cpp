#include "engine/judged_removal.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"
#include "util/unique_fd.hpp"

namespace dovrel::engine {
namespace {

namespace fs = std::filesystem;
using testing::exists_here;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Both ways of taking the file: the one where the file system knows RENAME_NOREPLACE, and the
// one that stands in where it does not.
struct NamedTaking {
    const char* name;
    Taking taking;
};
constexpr NamedTaking kTakings[] = {
    {"no-replace rename", Taking::NoReplace},
    {"plain rename", Taking::PlainRename},
};

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

// The names in `folder` that lost their file (IN_DELETE) among the events queued so far.
std::vector<std::string> deleted_names(int inotify) {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(inotify, buffer, sizeof buffer);
        if (n <= 0)
            return names;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_DELETE) != 0 && event->len > 0)
                names.emplace_back(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

TEST(JudgedRemoval, RemovesTheJudgedFileAndLeavesNothingBehind) {
    for (const auto& t : kTakings) {
        SCOPED_TRACE(t.name);
        TempFolder dir;
        ASSERT_TRUE(dir.ok());
        const auto file = dir / "report.txt";
        write_file(file, "judged");
        const auto judged = read_status(file);
        ASSERT_TRUE(judged);
        ASSERT_TRUE(remove_judged_file(file, *judged, {.taking = t.taking}).has_value());
        EXPECT_TRUE(names_in(dir.path()).empty());
    }
}

// A file renamed over the name after the judging is taken, found to be another, and given
// back its name whole.
TEST(JudgedRemoval, KeepsAReplacementRenamedOverTheNameAfterTheJudging) {
    for (const auto& t : kTakings) {
        SCOPED_TRACE(t.name);
        TempFolder dir;
        ASSERT_TRUE(dir.ok());
        const auto file = dir / "report.txt";
        write_file(file, "judged");
        const auto judged = read_status(file);
        ASSERT_TRUE(judged);
        write_file(dir / "incoming", "the replacement, longer");
        fs::rename(dir / "incoming", file);
        const auto removed = remove_judged_file(file, *judged, {.taking = t.taking});
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error().kind, RemovalRefused::Kind::Changed);
        EXPECT_EQ(removed.error().kept_at, file);
        EXPECT_EQ(read_file(file), "the replacement, longer");
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"report.txt"});
    }
}

// The take moves what stands at the name and never unlinks the name: a file renamed over it
// while the take goes on would be destroyed by such an unlink. Only the private name, holding
// the judged file, is ever removed.
TEST(JudgedRemoval, NeverRemovesTheFileByItsOwnName) {
    for (const auto& t : kTakings) {
        SCOPED_TRACE(t.name);
        TempFolder dir;
        ASSERT_TRUE(dir.ok());
        const auto file = dir / "report.txt";
        write_file(file, "judged");
        const auto judged = read_status(file);
        ASSERT_TRUE(judged);
        util::UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        ASSERT_TRUE(inotify.valid());
        ASSERT_GE(::inotify_add_watch(inotify.get(), dir.path().c_str(), IN_DELETE), 0);
        ASSERT_TRUE(remove_judged_file(file, *judged, {.taking = t.taking}).has_value());
        const auto deleted = deleted_names(inotify.get());
        ASSERT_EQ(deleted.size(), 1u);
        EXPECT_TRUE(is_removal_name(deleted.front())) << deleted.front();
    }
}

// The caller is asked while the file is under its private name, whole, and nothing stands at
// its own name: a kill there leaves it to be put back. Answered no, it is put back whole.
TEST(JudgedRemoval, AsksBeforeTheRemovalWhileTheFileIsUnderItsPrivateName) {
    for (const auto& t : kTakings) {
        for (const bool allowed : {true, false}) {
            SCOPED_TRACE(std::string(t.name) + (allowed ? ", allowed" : ", withheld"));
            TempFolder dir;
            ASSERT_TRUE(dir.ok());
            const auto file = dir / "report.txt";
            write_file(file, "judged");
            const auto judged = read_status(file);
            ASSERT_TRUE(judged);
            int asked = 0;
            const BeforeRemoval ask = [&] {
                ++asked;
                const auto names = names_in(dir.path());
                EXPECT_EQ(names.size(), 1u);
                if (names.size() == 1) {
                    EXPECT_EQ(own_name_of_removal(names.front()), "report.txt");
                    EXPECT_EQ(read_file(dir / names.front()), "judged");
                }
                return allowed;
            };
            const auto removed =
                remove_judged_file(file, *judged, {.taking = t.taking, .before = ask});
            EXPECT_EQ(asked, 1);
            if (allowed) {
                EXPECT_TRUE(removed.has_value());
                EXPECT_TRUE(names_in(dir.path()).empty());
            } else {
                ASSERT_FALSE(removed);
                EXPECT_EQ(removed.error().kind, RemovalRefused::Kind::Withheld);
                EXPECT_EQ(removed.error().kept_at, file);
                EXPECT_EQ(read_file(file), "judged");
                EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"report.txt"});
            }
        }
    }
}

// A file that is not the judged version is never offered for removal.
TEST(JudgedRemoval, DoesNotAskForAFileThatChanged) {
    TempFolder dir;
    ASSERT_TRUE(dir.ok());
    const auto file = dir / "report.txt";
    write_file(file, "judged");
    const auto judged = read_status(file);
    ASSERT_TRUE(judged);
    write_file(file, "written since, longer");
    bool asked = false;
    const BeforeRemoval ask = [&] {
        asked = true;
        return true;
    };
    const auto removed = remove_judged_file(file, *judged, {.before = ask});
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind, RemovalRefused::Kind::Changed);
    EXPECT_FALSE(asked);
    EXPECT_EQ(read_file(file), "written since, longer");
}

}  // namespace
}  // namespace dovrel::engine
