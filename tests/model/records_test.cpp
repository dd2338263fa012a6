/*
 * Checks the record writers. write_watched_folder and write_activity_log_entry each append one
 * compact object with its keys in a fixed order, with strings escaped and absent optionals written
 * as null. The list writers wrap those objects in a comma-separated array. Every writer appends to
 * the string it is given, so each case clears it first, and two empty lists give "[][]".
 */
#include "model/records.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

using namespace dovrel::model;

TEST(RecordJson, WritesTheKeysInOrderWithNullsAndEscapes) {
    std::string out;
    write_watched_folder({"id-1", "C:\\Inbox\\\"new\"", false}, out);
    EXPECT_EQ(out, R"({"id":"id-1","path":"C:\\Inbox\\\"new\"","enabled":false})");

    out.clear();
    // The absent rule_id and details become null, and the non-ASCII path is written as raw UTF-8
    // bytes.
    write_activity_log_entry({-12, std::nullopt, "/home/ü/日本.txt", "groupby", "success",
                              std::nullopt, "2024-05-06T10:20:30+00:00", true},
                             out);
    EXPECT_EQ(out,
              R"({"id":-12,"rule_id":null,"file_path":"/home/ü/日本.txt","action_type":"groupby",)"
              R"("result":"success","details":null,"timestamp":"2024-05-06T10:20:30+00:00",)"
              R"("is_undone":true})");

    out.clear();
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the id comes out exact only if
    // it is written from the integer.
    write_activity_log_entry(
        {9007199254740993, "r", "/a\n", "move", "error", "No such file", "t", false}, out);
    EXPECT_EQ(out,
              R"({"id":9007199254740993,"rule_id":"r","file_path":"/a\n","action_type":"move",)"
              R"("result":"error","details":"No such file","timestamp":"t","is_undone":false})");
}

TEST(RecordJson, WritesListsAsArrays) {
    std::string out;
    write_watched_folder_list({}, out);
    write_activity_log_list({}, out);
    EXPECT_EQ(out, "[][]");

    out.clear();
    write_watched_folder_list({{"a", "/a", true}, {"b", "/b", false}}, out);
    EXPECT_EQ(out,
              R"([{"id":"a","path":"/a","enabled":true},{"id":"b","path":"/b","enabled":false}])");

    out.clear();
    // A default entry gives id 0, null optionals, empty strings and false.
    write_activity_log_list({ActivityLogEntry{}, ActivityLogEntry{}}, out);
    const std::string one =
        R"({"id":0,"rule_id":null,"file_path":"","action_type":"","result":"","details":null,)"
        R"("timestamp":"","is_undone":false})";
    EXPECT_EQ(out, "[" + one + "," + one + "]");
}

}  // namespace
