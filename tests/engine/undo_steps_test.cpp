#include "engine/undo_steps.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "support/temp_folder.hpp"
#include "util/unique_fd.hpp"

namespace dovrel::engine {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::exists_here;
using dovrel::testing::read_file;
using dovrel::testing::write_file;

// A field of /proc/self/status in kB (VmRSS, or VmHWM: the peak since reset_peak_memory);
// nullopt where the kernel does not give it.
std::optional<long> status_kb(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::stol(line.substr(field.size() + 1));
    }
    return std::nullopt;
}
bool reset_peak_memory() {
    std::ofstream clear_refs("/proc/self/clear_refs");
    clear_refs << "5";  // sets the peak back to the resident size now
    clear_refs.flush();
    return clear_refs.good();
}

TEST(RemoveCopy, ComparesALargeCopyInBoundedMemory) {
    dovrel::testing::TempFolder temp;
    ASSERT_TRUE(temp.ok());
    constexpr off_t kSize = 100 * 1024 * 1024;
    // Sparse files of 100 MB whose last bytes alone tell them apart: the comparison has to
    // read everything.
    const auto make = [&](const fs::path& path, char last) {
        write_file(path, "");
        fs::resize_file(path, kSize - 1);
        std::ofstream(path, std::ios::binary | std::ios::app) << last;
    };
    make(temp / "original", 'x');
    make(temp / "copy", 'x');
    make(temp / "changed", 'y');
    if (!reset_peak_memory() || !status_kb("VmHWM"))
        GTEST_SKIP() << "the kernel gives no resettable peak of resident memory";
    const long before = *status_kb("VmRSS");

    EXPECT_EQ(remove_copy(temp / "changed", temp / "original"), CopyRemoval::Changed);
    EXPECT_EQ(remove_copy(temp / "copy", temp / "original"), CopyRemoval::Removed);

    const long grown_kb = *status_kb("VmHWM") - before;
    EXPECT_LT(grown_kb, 16 * 1024) << "the comparison held the files in memory";
    EXPECT_FALSE(exists_here(temp / "copy"));
    EXPECT_TRUE(exists_here(temp / "changed"));
    EXPECT_EQ(fs::file_size(temp / "original"), static_cast<std::uintmax_t>(kSize));
}

// The user may save over a copy, or write into it, while undo compares it: what they saved
// stays. The change is made as soon as the comparison has read from the copy (a watch on the
// copy tells), long before it can have read 100 MB.
TEST(RemoveCopy, ACopyReplacedOrWrittenToWhileItIsComparedStays) {
    constexpr off_t kSize = 100 * 1024 * 1024;
    const struct {
        const char* name;
        bool replace;  // a new file renamed over the copy; else a write into the copy itself
    } cases[] = {{"saved over", true}, {"written into", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dovrel::testing::TempFolder temp;
        ASSERT_TRUE(temp.ok());
        const auto original = temp / "original";
        const auto copy = temp / "copy";
        for (const auto& path : {original, copy}) {
            write_file(path, "");
            fs::resize_file(path, kSize);
        }
        write_file(temp / "saved", "the user's new text");
        const util::UniqueFd watch_fd(::inotify_init1(IN_CLOEXEC));
        ASSERT_TRUE(watch_fd);
        ASSERT_GE(::inotify_add_watch(watch_fd.get(), copy.c_str(), IN_ACCESS), 0);
        std::thread user([&] {
            char buffer[sizeof(inotify_event) + NAME_MAX + 1];
            if (::read(watch_fd.get(), buffer, sizeof buffer) <= 0)
                return;
            if (c.replace) {
                fs::rename(temp / "saved", copy);
            } else {
                const util::UniqueFd out(::open(copy.c_str(), O_WRONLY | O_CLOEXEC));
                (void)!::pwrite(out.get(), "edit", 4, 0);
            }
        });

        const auto removed = remove_copy(copy, original);
        user.join();
        EXPECT_EQ(removed, CopyRemoval::Changed);
        ASSERT_TRUE(exists_here(copy));
        if (c.replace) {
            EXPECT_EQ(read_file(copy), "the user's new text");
        } else {
            std::ifstream in(copy, std::ios::binary);
            std::string head(4, '\0');
            in.read(head.data(), 4);
            EXPECT_EQ(head, "edit");
        }
    }
}

}  // namespace
}  // namespace dovrel::engine
