#include "engine/transfer_steps.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "temp_folder.hpp"

namespace dovrel::engine {
namespace {

namespace fs = std::filesystem;
using testing::exists_here;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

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
    using Step = StepResult (*)(const fs::path&, const fs::path&);
    for (const Step step :
         {Step{&move_without_replacing}, Step{&move_by_link}, Step{&copy_without_replacing}}) {
        const auto result = step(source, taken);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().value(), EEXIST);
        EXPECT_EQ(read_file(source), "source");
        EXPECT_EQ(read_file(taken), "taken");
    }
}

TEST_F(TransferSteps, MovesAndCopiesToAFreeName) {
    ASSERT_TRUE(move_without_replacing(source, dir / "c.txt").has_value());
    EXPECT_FALSE(exists_here(source));
    ASSERT_TRUE(move_by_link(dir / "c.txt", dir / "d.txt").has_value());
    EXPECT_FALSE(exists_here(dir / "c.txt"));
    ASSERT_TRUE(copy_without_replacing(dir / "d.txt", dir / "e.txt").has_value());
    EXPECT_EQ(read_file(dir / "d.txt"), "source");
    EXPECT_EQ(read_file(dir / "e.txt"), "source");
    ASSERT_TRUE(copy_replacing(dir / "e.txt", taken).has_value());
    EXPECT_EQ(read_file(taken), "source");
    ASSERT_TRUE(move_replacing(dir / "e.txt", taken).has_value());
    EXPECT_FALSE(exists_here(dir / "e.txt"));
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
    StepResult fresh, replacing;
    {
        const FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.ok());
        fresh = copy_without_replacing(big, dir / "copy.bin");
        replacing = copy_replacing(big, taken);
    }
    ASSERT_FALSE(fresh.has_value());
    EXPECT_EQ(fresh.error().value(), EFBIG);
    EXPECT_FALSE(exists_here(dir / "copy.bin"));
    ASSERT_FALSE(replacing.has_value());
    EXPECT_EQ(replacing.error().value(), EFBIG);
    EXPECT_EQ(read_file(taken), "taken");  // what was there stays whole
    // Nothing else was left behind: the three files of the test only.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
    EXPECT_EQ(fs::file_size(big), std::uintmax_t{1} << 20);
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
