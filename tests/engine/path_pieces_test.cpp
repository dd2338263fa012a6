/*
 * Tests of the path helpers, which work on raw path strings. They cover splitting off the file
 * name, extension and stem; finding the parent; joining a name onto a folder; comparing two paths
 * component by component; and finding a NUL byte. Each case sets a path against the exact optional
 * result expected, and nullopt means the path has no final name.
 */
#include "engine/path_pieces.hpp"

#include <gtest/gtest.h>

namespace dovrel::engine {
namespace {

using std::nullopt;
using std::optional;
using std::string_view;

TEST(PathPieces, FileNameExtensionAndStem) {
    struct Case {
        string_view path;
        optional<string_view> name, ext, stem;
    };
    // The extension is the text after the last dot: it is empty for a trailing dot and absent when
    // the only dot leads the name. The stem drops it, so "..b" splits into "." and "b". Trailing
    // slashes and "." components are skipped, while ".." gives no name at all.
    const Case cases[] = {
        {"/docs/Report.PDF", "Report.PDF", "PDF", "Report"},
        {"/docs/archive.tar.gz", "archive.tar.gz", "gz", "archive.tar"},
        {"/home/u/.profile", ".profile", nullopt, ".profile"},
        {"/notes.", "notes.", "", "notes"},
        {"README", "README", nullopt, "README"},
        {"a/..b", "..b", "b", "."},
        {"a/...", "...", "", ".."},
        {"/a/b/", "b", nullopt, "b"},
        {"/a/b//.", "b", nullopt, "b"},
        {"./x.txt", "x.txt", "txt", "x"},
        // A backslash is part of a name on Linux.
        {"/in/C:\\Docs\\a.txt", "C:\\Docs\\a.txt", "txt", "C:\\Docs\\a"},
        {"/a/..", nullopt, nullopt, nullopt},
        {"/", nullopt, nullopt, nullopt},
        {"//", nullopt, nullopt, nullopt},
        {".", nullopt, nullopt, nullopt},
        {"", nullopt, nullopt, nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_name(c.path), c.name) << c.path;
        EXPECT_EQ(extension(c.path), c.ext) << c.path;
        EXPECT_EQ(stem(c.path), c.stem) << c.path;
    }
}

// The parent keeps the bytes as written, inner double slashes included, and drops only the
// trailing ones. A join adds a slash only where one is missing.
TEST(PathPieces, ParentKeepsTheBytesBeforeTheName) {
    EXPECT_EQ(parent_of_file("/a/b/c.txt"), "/a/b");
    EXPECT_EQ(parent_of_file("/a//b//c.txt/"), "/a//b");
    EXPECT_EQ(parent_of_file("/c.txt"), "/");
    EXPECT_EQ(parent_of_file("c.txt"), "");
    EXPECT_EQ(parent_of_file("./c.txt"), ".");
    EXPECT_EQ(parent_of_file("/"), nullopt);
    EXPECT_EQ(parent_of_file("/a/.."), nullopt);
    EXPECT_EQ(join_name("/a", "b"), "/a/b");
    EXPECT_EQ(join_name("/a/", "b"), "/a/b");
    EXPECT_EQ(join_name("", "b"), "b");
}

TEST(PathPieces, PathsCompareByComponents) {
    struct Case {
        string_view a, b;
        bool same;
    };
    const Case cases[] = {
        {"/a/b", "/a/b/", true},
        {"/a/b", "/a//b", true},
        {"/a/b", "/a/./b/.", true},
        {"/a/b", "//a/b", true},
        {"/a/b", "/a/B", false},                   // names compare by bytes
        {"/a/b", "a/b", false},                    // relative is not absolute
        {"./a", "a", false},                       // a leading "." of a relative path counts
        {"/a/../b", "/b", false},                  // ".." is never resolved
        {"/caf\xc3\xa9", "/cafe\xcc\x81", false},  // no normalisation
        {"/a\\b", "/a/b", false},                  // a backslash does not separate
    };
    // Each pair is checked in both orders, so the comparison must give the same answer either way
    // round.
    for (const auto& c : cases) {
        EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(same_path(c.b, c.a), c.same) << c.b << " vs " << c.a;
    }
}

TEST(PathPieces, NulIsFound) {
    // The length 4 is passed so the view keeps the embedded NUL; built from the bare literal, it
    // would end at "/a".
    EXPECT_TRUE(has_nul(string_view("/a\0b", 4)));
    EXPECT_FALSE(has_nul(string_view("/a/b")));
}

}  // namespace
}  // namespace dovrel::engine
