#include <gtest/gtest.h>

#include "app/setup.hpp"
#include "storage/data_folder_lock.hpp"
#include "support/temp_folder.hpp"
#include "util/quoted.hpp"

namespace dovrel::app {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::TempFolder;

TEST(OneBackEnd, ASecondStartOnTheSameDataFolderRunsNoBackEnd) {
    TempFolder temp;
    const fs::path data = temp / "data";
    std::optional first{start_app(AppOptions{data, {}})};
    ASSERT_TRUE(*first) << (*first).error().message;

    const auto second = start_app(AppOptions{data, {}});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message,
              "Dovrel is already running with the data folder " + util::quoted(data.native()));
    EXPECT_EQ(already_running_message(data), second.error().message);

    // Another data folder is another back end; the first one's end frees its folder.
    EXPECT_TRUE(start_app(AppOptions{temp / "other", {}}));
    first.reset();
    EXPECT_TRUE(start_app(AppOptions{data, {}}));
}

TEST(OneBackEnd, AHeldLockStopsTheStartBeforeTheDatabaseIsTouched) {
    TempFolder temp;
    const fs::path data = temp / "data";
    auto held = storage::lock_data_folder(data);
    ASSERT_TRUE(held);
    const auto started = start_app(AppOptions{data, {}});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, already_running_message(data));
    EXPECT_FALSE(fs::exists(data / "dovrel.db"));

    // A lock the caller took already is the one the back end keeps.
    auto again = start_app(AppOptions{.data_dir = data, .log = {}, .data_lock = std::move(*held)});
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_TRUE(fs::exists(data / "dovrel.db"));
    EXPECT_FALSE(storage::lock_data_folder(data));
}

TEST(OneBackEnd, ADataFolderThatTakesNoLockRunsNoBackEnd) {
    // The database would open, but without the lock nothing keeps a second back end away.
    TempFolder temp;
    const fs::path data = temp / "data";
    fs::create_directories(data / "dovrel.lock");
    const auto started = start_app(AppOptions{data, {}});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "Failed to lock the data folder " +
                                           util::quoted(data.native()) +
                                           ": Is a directory (os error 21)");
}

}  // namespace
}  // namespace dovrel::app
