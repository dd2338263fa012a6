// The watch tables: descriptors and paths both ways, and whole subtrees renamed or listed.

#include "watcher/watch_table.hpp"

#include <gtest/gtest.h>

namespace dovrel::watcher::detail {
namespace {

using Listed = std::vector<std::pair<std::string, int>>;

TEST(WatchTable, PathsAreComparedByWholeComponents) {
    EXPECT_TRUE(within("/a/b", "/a"));
    EXPECT_TRUE(within("/a", "/a"));
    EXPECT_TRUE(within("/a/b", "/"));
    EXPECT_FALSE(within("/ab", "/a"));
    EXPECT_FALSE(within("/a", "/a/b"));
    EXPECT_EQ(join("/a", "b"), "/a/b");
    EXPECT_EQ(join("/", "b"), "/b");
}

TEST(WatchTable, ASubtreeIsListedRenamedAndForgotten) {
    WatchTable table;
    std::optional<int> replaced;
    ASSERT_TRUE(table.record_folder(1, "/w", replaced));
    ASSERT_TRUE(table.record_folder(2, "/w/old", replaced));
    ASSERT_TRUE(table.record_folder(3, "/w/old/deep", replaced));
    ASSERT_TRUE(table.record_folder(4, "/w/older", replaced));  // a name that only starts alike
    EXPECT_EQ(replaced, std::nullopt);
    // The same folder reached again by another name keeps its first.
    EXPECT_FALSE(table.record_folder(2, "/elsewhere", replaced));
    EXPECT_EQ(table.find(2)->path, "/w/old");

    EXPECT_EQ(table.within("/w/old"), (Listed{{"/w/old", 2}, {"/w/old/deep", 3}}));
    table.rename_tree("/w/old", "/w/new");
    EXPECT_EQ(table.within("/w/new"), (Listed{{"/w/new", 2}, {"/w/new/deep", 3}}));
    EXPECT_EQ(table.within("/w/old"), Listed{});
    EXPECT_EQ(table.find(3)->path, "/w/new/deep");
    EXPECT_EQ(table.find("/w/older"), 4);

    // Another folder made at a name that is watched: the old watch is given to be dropped.
    ASSERT_TRUE(table.record_folder(5, "/w/new/deep", replaced));
    EXPECT_EQ(replaced, 3);
    EXPECT_TRUE(table.forget(3));
    EXPECT_EQ(table.find("/w/new/deep"), 5) << "a stale watch forgotten leaves the new one";
    EXPECT_FALSE(table.forget(3));
    EXPECT_EQ(table.find(3), nullptr);

    table.record_file(6, "/single.txt", false);
    EXPECT_FALSE(table.find(6)->is_folder);
    table.record_file(7, "/single.txt", false);  // held once: the first stays
    EXPECT_EQ(table.find("/single.txt"), 6);
    table.record_file(7, "/single.txt", true);  // back after it had gone
    EXPECT_EQ(table.find("/single.txt"), 7);
}

}  // namespace
}  // namespace dovrel::watcher::detail
