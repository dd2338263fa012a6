#include "util/folder_path.hpp"

#include <gtest/gtest.h>

namespace dovrel::util {
namespace {

// The one table of "is this path that folder or inside it", for the watcher, the engine's
// folder match and the manual run alike.
TEST(FolderPath, InsideIsByWholeComponents) {
    struct Case {
        const char* path;
        const char* folder;
        bool inside;
    };
    const Case cases[] = {
        {"/data", "/data", true},
        {"/data/a.txt", "/data", true},
        {"/data/sub/b.txt", "/data/", true},
        {"/data//sub/b.txt", "/data/./sub", true},  // empty and "." alike, in either
        {"/data/./sub/b.txt", "/data//sub//", true},
        {"/data/.", "/data", true},
        {"/data", "/data/.", true},
        {"//data/a", "/data", true},
        {"/data/a", "/", true},
        {"/", "/", true},
        {"/", "//", true},
        {"/database/c.txt", "/data", false},  // a longer name is another name
        {"/dat", "/data", false},
        {"/data", "/data/a.txt", false},  // the folder is not inside its file
        {"/Data/a.txt", "/data", false},  // names compare by bytes
        {"/data/../x", "/data", true},    // ".." is a name, never resolved
        {"/x", "/data/..", false},
        {"/data\\a", "/data", false},    // a backslash does not separate
        {"data/a.txt", "/data", false},  // relative is never inside absolute
        {"/data/a.txt", "data", false},  // nor the other way round
        {"data/a.txt", "data", true},
        {"./data/a.txt", "data", true},
        {"data/a.txt", "./data/", true},
        {"/data/a", "", false},  // a folder without components holds nothing
        {"data", ".", false},
        {"", "", false},
        {"/home/u/inbox/sub/a.txt", "/home/u", true},
        {"/home/u/inbox2/a.txt", "/home/u/inbox", false},
        {"/home/u/in/a.txt", "/home/u/inbox", false},
        {"/home/u/a.txt", "/home/u/inbox", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_inside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

TEST(FolderPath, OneSpellingOfAFolder) {
    struct Case {
        const char* given;
        const char* form;
    };
    const Case cases[] = {
        {"/a/b", "/a/b"},
        {"/a/b/", "/a/b"},
        {"/a//b", "/a/b"},
        {"/a/./b/.", "/a/b"},
        {"//a/b//", "/a/b"},
        {"/", "/"},
        {"//", "/"},
        {"/./", "/"},
        {"/a/../b", "/a/../b"},
        {"/a\\b\\", "/a\\b\\"},
        {"/A/b", "/A/b"},
        {"a/./b/", "a/b"},
        {"./a", "a"},
        {".", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folder_form(c.given), c.form) << c.given;
        // The form is a fixed point, and names the same folder as what it was made from.
        EXPECT_EQ(folder_form(folder_form(c.given)), folder_form(c.given)) << c.given;
        if (*c.form != '\0') {
            EXPECT_TRUE(path_inside(c.given, c.form)) << c.given;
            EXPECT_TRUE(path_inside(c.form, c.given)) << c.given;
        }
    }
}

TEST(FolderPath, OnlyARootedPathIsAbsolute) {
    EXPECT_TRUE(is_absolute_path("/"));
    EXPECT_TRUE(is_absolute_path("/home/me/Sorted"));
    for (const char* relative : {"", ".", "..", "Sorted", "~/Sorted", "./Sorted", " /x"})
        EXPECT_FALSE(is_absolute_path(relative)) << relative;
}

}  // namespace
}  // namespace dovrel::util
