/*
 * Tests how a grouping strategy turns a file path into a folder under the watched folder, by
 * extension, by first character or by a date pattern. The helper runs group_name_at and then
 * join_group_name, and turns any failure into "error: " plus its message, so every case compares
 * plain strings. The refusal cases check pattern errors and names that would climb out of the
 * base. The last test uses real files to check where the date comes from.
 */
#include "engine/group_name.hpp"

#include <gtest/gtest.h>

#include "engine/local_time.hpp"
#include "temp_folder.hpp"

namespace dovrel::engine {
namespace {

using model::Alphabetical;
using model::Date;
using model::Extension;

// Every folder here is joined under this base, and names that would leave it are refused.
const std::filesystem::path kBase = "/watched";

// The time argument is only read by Date strategies. Other strategies get a default-built
// BrokenDownTime.
std::string folder_at(const model::GroupStrategy& strategy, std::string_view file,
                      const BrokenDownTime& time = {}) {
    const auto name = group_name_at(strategy, std::string(file), time);
    if (!name)
        return "error: " + name.error();
    const auto folder = join_group_name(kBase, *name);
    return folder ? folder->native() : "error: " + folder.error();
}

// The last extension is upper-cased, and a name with no extension or only a leading dot goes to
// "Unknown". An empty extension joins to the base itself. An extension whose bytes are not UTF-8
// also goes to "Unknown".
TEST(GroupName, ByExtension) {
    struct Case {
        std::string_view file, folder;
    };
    const Case cases[] = {
        {"/watched/report.pdf", "/watched/PDF"},
        {"/watched/sub/deeper/x.Jpg", "/watched/JPG"},
        {"/watched/archive.tar.GZ", "/watched/GZ"},
        {"/watched/README", "/watched/Unknown"},
        {"/watched/.profile", "/watched/Unknown"},
        {"/watched/notes.", "/watched"},  // the empty extension names the base itself
        {"/watched/x.stra\xc3\x9f"
         "e",
         "/watched/STRASSE"},
        {"/watched/x.\xdf", "/watched/Unknown"},  // Latin-1 bytes, not UTF-8
        {"/watched/v1.2", "/watched/2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folder_at(Extension{}, c.file), c.folder) << c.file;
}

// The first character is upper-cased, which may give several letters, and a combining mark after
// it is not taken. A name that starts with a byte that is not UTF-8 goes to "#", and so does a
// path with no name. Bad bytes after a valid first character do not matter.
TEST(GroupName, ByFirstCharacter) {
    struct Case {
        std::string_view file, folder;
    };
    const Case cases[] = {
        {"/watched/apple.txt", "/watched/A"},
        {"/watched/Zebra.txt", "/watched/Z"},
        {"/watched/7zip.exe", "/watched/7"},
        {"/watched/2024-report.pdf", "/watched/2"},
        {"/watched/_notes.txt", "/watched/_"},
        {"/watched/\xc3\xa9"
         "clair.txt",
         "/watched/\xc3\x89"},
        {"/watched/\xc3\x9f"
         "eta.txt",
         "/watched/SS"},
        {"/watched/e\xcc\x81t\xc3\xa9.txt", "/watched/E"},  // a combining mark is not taken
        {"/watched/.x", "/watched"},                        // "." names the base itself
        {"/watched/sub/deeper/m.txt", "/watched/M"},
        {"/watched/\xe9t\xe9.txt", "/watched/#"},  // starts with a byte that is not UTF-8
        {"/watched/a\xff.txt", "/watched/A"},
        {"/", "/watched/#"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folder_at(Alphabetical{}, c.file), c.folder) << c.file;
}

// Only the date fields are set, so the hour and minute are zero. A slash in the pattern gives
// nested folders.
TEST(GroupName, ByDatePattern) {
    BrokenDownTime may;
    may.year = 2024, may.month = 5, may.day = 20;
    const std::string file = "/watched/sub/a.pdf";
    EXPECT_EQ(folder_at(Date{"%Y"}, file, may), "/watched/2024");
    EXPECT_EQ(folder_at(Date{"%Y/%m"}, file, may), "/watched/2024/05");
    EXPECT_EQ(folder_at(Date{"%Y-%B"}, file, may), "/watched/2024-May");
    EXPECT_EQ(folder_at(Date{"%Y/%m/%d"}, file, may), "/watched/2024/05/20");
    EXPECT_EQ(folder_at(Date{"%H:%M"}, file, may), "/watched/00:00");
    // The same instant on both sides of midnight, by the zone's offset.
    constexpr std::int64_t instant = 1704065400;  // 2023-12-31T23:30:00Z
    // time_at_offset moves the same instant across midnight. With offset 3600, 23:30Z becomes
    // 00:30 the next day, which changes the month folder.
    EXPECT_EQ(folder_at(Date{"%Y/%m"}, file, time_at_offset(instant, 0)), "/watched/2023/12");
    EXPECT_EQ(folder_at(Date{"%Y/%m"}, file, time_at_offset(instant, 3600)), "/watched/2024/01");
}

// The error texts quote the pattern or the formatted name. "..." is an ordinary name, and "./"
// stays in the joined path because it does not leave the base.
TEST(GroupName, RefusedPatternsAndNamesThatLeaveTheBase) {
    BrokenDownTime may;
    may.year = 2024, may.month = 5, may.day = 20;
    const std::string file = "/watched/a.pdf";
    EXPECT_EQ(folder_at(Date{"%Y-%Q"}, file, may),
              "error: Invalid date pattern \"%Y-%Q\": unknown item \"%Q\"");
    EXPECT_EQ(folder_at(Date{"%Y/%"}, file, may),
              "error: Invalid date pattern \"%Y/%\": unfinished item \"%\" at the end");
    EXPECT_EQ(folder_at(Date{"/%Y"}, file, may),
              "error: Group folder name \"/2024\" leads out of the watched folder");
    EXPECT_EQ(folder_at(Date{"../%Y"}, file, may),
              "error: Group folder name \"../2024\" leads out of the watched folder");
    EXPECT_EQ(folder_at(Date{"%Y/../../x"}, file, may),
              "error: Group folder name \"2024/../../x\" leads out of the watched folder");
    EXPECT_EQ(folder_at(Date{"%Y/..."}, file, may), "/watched/2024/...");  // just a name
    EXPECT_EQ(folder_at(Date{"./%Y"}, file, may), "/watched/./2024");
}

// For both an existing file and a missing one the folder carries today's date. Taking the date
// before and after the call covers the case where midnight passes in between.
TEST(GroupName, DateUsesTheCreationTimeOrElseNow) {
    testing::TempFolder dir;
    ASSERT_TRUE(dir.ok());
    const auto file = dir / "a.txt";
    testing::write_file(file, "x");
    const auto missing = dir / "gone.txt";
    const std::string pattern = "%Y-%m-%d";
    for (const auto& path : {file, missing}) {
        const auto before = format_date_pattern(pattern, local_time_at(unix_now()));
        const auto folder = group_folder_name(Date{pattern}, path, dir.path());
        const auto after = format_date_pattern(pattern, local_time_at(unix_now()));
        ASSERT_TRUE(folder.has_value()) << folder.error();
        // Made just now, so its date is today's (either side of a midnight in between).
        EXPECT_TRUE(folder->native() == (dir / *before).native() ||
                    folder->native() == (dir / *after).native())
            << *folder;
    }
    // The date folder for today must not exist afterwards, so group_folder_name only computes the
    // path and does not create it.
    EXPECT_FALSE(
        testing::exists_here(dir / *format_date_pattern(pattern, local_time_at(unix_now()))));
}

}  // namespace
}  // namespace dovrel::engine
