#include "engine/transfer_steps.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "support/temp_folder.hpp"
#include "util/unique_fd.hpp"

namespace dovrel::engine {
namespace {

namespace fs = std::filesystem;
using testing::exists_here;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

using Step = StepResult (*)(const fs::path&, const fs::path&);

// The copies as the engine makes them, and with the hidden-name staging that stands in where
// a file system has no unnamed temporaries.
struct NamedCopy {
    const char* name;
    Step run;
    CopyStaging staging;
};
constexpr NamedCopy kFreshCopies[] = {
    {"unnamed", [](const fs::path& s, const fs::path& t) { return copy_without_replacing(s, t); },
     CopyStaging::Unnamed},
    {"hidden name",
     [](const fs::path& s, const fs::path& t) {
         return copy_without_replacing(s, t, CopyStaging::HiddenName);
     },
     CopyStaging::HiddenName},
};
constexpr NamedCopy kReplacingCopies[] = {
    {"unnamed", [](const fs::path& s, const fs::path& t) { return copy_replacing(s, t); },
     CopyStaging::Unnamed},
    {"hidden name",
     [](const fs::path& s, const fs::path& t) {
         return copy_replacing(s, t, CopyStaging::HiddenName);
     },
     CopyStaging::HiddenName},
};

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

class TransferSteps : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        write_file(source, "source");
        write_file(taken, "taken");
    }
    TempFolder dir;
    fs::path source = dir / "a.txt";
    fs::path taken = dir / "b.txt";
};

// What a file that another program creates between the check and the step meets: every
// step but the replacing ones refuses the taken name and changes neither file.
TEST_F(TransferSteps, NonReplacingStepsRefuseATakenTarget) {
    std::vector<Step> steps = {&move_without_replacing, &move_by_link};
    for (const auto& copy : kFreshCopies)
        steps.push_back(copy.run);
    for (const Step step : steps) {
        const auto result = step(source, taken);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().value(), EEXIST);
        EXPECT_EQ(read_file(source), "source");
        EXPECT_EQ(read_file(taken), "taken");
    }
    // The temporaries went with the refusal.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(TransferSteps, MovesAndCopiesToAFreeName) {
    ASSERT_TRUE(move_without_replacing(source, dir / "c.txt").has_value());
    EXPECT_FALSE(exists_here(source));
    ASSERT_TRUE(move_by_link(dir / "c.txt", dir / "d.txt").has_value());
    EXPECT_FALSE(exists_here(dir / "c.txt"));
    for (const auto& copy : kFreshCopies) {
        SCOPED_TRACE(copy.name);
        ASSERT_TRUE(copy.run(dir / "d.txt", dir / "e.txt").has_value());
        EXPECT_EQ(read_file(dir / "d.txt"), "source");
        EXPECT_EQ(read_file(dir / "e.txt"), "source");
        fs::remove(dir / "e.txt");
    }
    for (const auto& copy : kReplacingCopies) {
        SCOPED_TRACE(copy.name);
        write_file(taken, "taken");
        ASSERT_TRUE(copy.run(dir / "d.txt", taken).has_value());
        EXPECT_EQ(read_file(taken), "source");
    }
    ASSERT_TRUE(move_replacing(dir / "d.txt", taken).has_value());
    EXPECT_FALSE(exists_here(dir / "d.txt"));
    // Nothing was left beside them: no hidden temporary of any copy.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"b.txt"}));
}

TEST_F(TransferSteps, ABareTargetNameCopiesIntoTheWorkingFolder) {
    const auto old = fs::current_path();
    fs::current_path(dir.path());
    const auto copied = copy_without_replacing(source, "bare.txt");
    const auto replaced = copy_replacing(source, "b.txt");
    fs::current_path(old);
    ASSERT_TRUE(copied.has_value()) << copied.error().message();
    ASSERT_TRUE(replaced.has_value()) << replaced.error().message();
    EXPECT_EQ(read_file(dir / "bare.txt"), "source");
    EXPECT_EQ(read_file(taken), "source");
}

// Lowers the largest file this process may write, so that a copy fails part-way.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = old_;
        lowered.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    bool ok() const { return ok_; }

  private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
    bool ok_ = false;
};

TEST_F(TransferSteps, ACopyThatFailsPartWayLeavesNoPartialFile) {
    const fs::path big = dir / "big.bin";
    write_file(big, std::string(1 << 20, 'x'));
    for (const auto staging : {CopyStaging::Unnamed, CopyStaging::HiddenName}) {
        StepResult fresh, replacing;
        {
            const FileSizeLimit limit(64 * 1024);
            ASSERT_TRUE(limit.ok());
            fresh = copy_without_replacing(big, dir / "copy.bin", staging);
            replacing = copy_replacing(big, taken, staging);
        }
        ASSERT_FALSE(fresh.has_value());
        EXPECT_EQ(fresh.error().value(), EFBIG);
        EXPECT_FALSE(exists_here(dir / "copy.bin"));
        ASSERT_FALSE(replacing.has_value());
        EXPECT_EQ(replacing.error().value(), EFBIG);
        EXPECT_EQ(read_file(taken), "taken");  // what was there stays whole
        // Nothing else was left behind: the three files of the test only.
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.txt", "b.txt", "big.bin"}));
    }
    EXPECT_EQ(fs::file_size(big), std::uintmax_t{1} << 20);
}

// True when the process `pid` holds a file open that has no name (an unnamed temporary).
bool holds_unnamed_file(pid_t pid) {
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code unreadable;
        const auto aim = fs::read_symlink(entry.path(), unreadable);
        if (!unreadable && aim.native().ends_with(" (deleted)"))
            return true;
    }
    return false;
}

bool holds_hidden_name(const fs::path& folder) {
    for (const auto& name : names_in(folder))
        if (name.starts_with(".dovrel-copy-"))
            return true;
    return false;
}

// What a hard stop (power cut, crash, kill) in the middle of a copy leaves: the copy runs in a
// child process that is killed while the copy is being written.
TEST_F(TransferSteps, ACopyKilledPartWayLeavesNothingUnderItsName) {
    const fs::path big = dir / "big.bin";
    constexpr off_t kSize = off_t{256} << 20;
    {
        const util::UniqueFd out(::open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(out.valid());
        ASSERT_EQ(::ftruncate(out.get(), kSize), 0);  // sparse: quick to make, slow to copy
    }
    const bool unnamed_here =
        util::UniqueFd(::open(dir.path().c_str(), O_TMPFILE | O_WRONLY, 0600)).valid();
    for (const auto& copy : kFreshCopies) {
        SCOPED_TRACE(copy.name);
        const fs::path target = dir / "copy.bin";
        int ready[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            (void)::write(ready[1], "x", 1);
            ::_exit(copy.run(big, target) ? 0 : 1);
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        // Kill it as soon as the copy is seen under way (or once it has ended by itself).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        bool ended = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(child, &status, WNOHANG) == child) {
                ended = true;
                break;
            }
            // Something new in the folder, or a file without a name in the child.
            if (names_in(dir.path()).size() > 3 || holds_unnamed_file(child))
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!ended) {
            ::kill(child, SIGKILL);
            ASSERT_EQ(::waitpid(child, &status, 0), child);
        }
        // Absent, or whole; never a part.
        if (exists_here(target)) {
            EXPECT_EQ(fs::file_size(target), static_cast<std::uintmax_t>(kSize));
        }
        if (copy.staging == CopyStaging::Unnamed && unnamed_here) {
            // Nothing at all is left in the folder by the copy.
            EXPECT_FALSE(holds_hidden_name(dir.path()));
        }
        fs::remove(target);
        for (const auto& name : names_in(dir.path()))
            if (name.starts_with(".dovrel-copy-"))
                fs::remove(dir / name);
    }
}

TEST_F(TransferSteps, CopyRefusesWhatIsNotARegularFile) {
    const auto folder = copy_without_replacing(dir.path(), dir / "x");
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().value(), EISDIR);
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto pipe = copy_without_replacing(fifo, dir / "y");  // must not block on the open
    ASSERT_FALSE(pipe.has_value());
    EXPECT_EQ(pipe.error().value(), EINVAL);
    EXPECT_FALSE(exists_here(dir / "x"));
    EXPECT_FALSE(exists_here(dir / "y"));
}

}  // namespace
}  // namespace dovrel::engine
