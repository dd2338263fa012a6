/*
 * Checks that instance_application_id turns a data folder into a bus name made of the application
 * id, "Data" and sixteen more characters. The name is the same for every spelling of one folder
 * and different for each other folder. It also checks that instance_object_path gives the object
 * path GApplication exports for such a name.
 */
#include "shell/instance_id.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "support/temp_folder.hpp"

namespace dovrel::shell {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::TempFolder;

TEST(InstanceId, OneNameOnTheBusForEachDataFolder) {
    TempFolder temp;
    fs::create_directories(temp / "a" / "com.dovrel.app");
    fs::create_directory_symlink(temp / "a", temp / "link");
    const std::string a = instance_application_id("com.dovrel.app", temp / "a" / "com.dovrel.app");
    EXPECT_TRUE(a.starts_with("com.dovrel.app.Data")) << a;
    // The prefix is 19 characters, so every id here is 35 characters long.
    EXPECT_EQ(a.size(), std::string("com.dovrel.app.Data").size() + 16);
    // Another spelling of the same folder meets the same program.
    EXPECT_EQ(instance_application_id("com.dovrel.app", temp / "link" / "com.dovrel.app"), a);
    // A "." component changes nothing either, while folder a itself, later in the list, counts as
    // a different folder from a/com.dovrel.app.
    EXPECT_EQ(instance_application_id("com.dovrel.app", temp / "a" / "." / "com.dovrel.app"), a);

    // Folders whose names no bus name could hold, existing or not, each get a name of their own.
    const std::vector<fs::path> folders = {temp / "b",         temp / "9 lives",  "/",       "",
                                           "relative/ünïcode", "/a-b.c/\xff\xfe", temp / "a"};
    // Each new id is compared against a and against every id before it, so any two folders that
    // share a name fail the test.
    std::vector<std::string> ids = {a};
    for (const auto& folder : folders) {
        const std::string id = instance_application_id("com.dovrel.app", folder);
        // Whatever the folder, the id must be both a valid application id and a bus name, and its
        // object path must be a valid one.
        EXPECT_TRUE(g_application_id_is_valid(id.c_str())) << id;
        EXPECT_TRUE(g_dbus_is_name(id.c_str())) << id;
        EXPECT_TRUE(g_variant_is_object_path(instance_object_path(id).c_str())) << id;
        for (const auto& other : ids)
            EXPECT_NE(id, other) << folder;
        ids.push_back(id);
    }
}

TEST(InstanceId, TheObjectPathIsTheOneGApplicationExports) {
    EXPECT_EQ(instance_object_path("com.dovrel.app.Data0123456789abcdef"),
              "/com/dovrel/app/Data0123456789abcdef");
    // Dots become slashes, and the hyphen, which no object path may hold, becomes an underscore.
    EXPECT_EQ(instance_object_path("org.some-thing.App"), "/org/some_thing/App");
}

}  // namespace
}  // namespace dovrel::shell
