#include "engine/cut_off_removal.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/judged_removal.hpp"
#include "engine/transfer_steps.hpp"
#include "engine_fixture.hpp"
#include "storage/activity_write.hpp"
#include "storage/stored_forms.hpp"

namespace dovrel::engine {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::read_file;
using dovrel::testing::write_file;

// A Delete cut off by a kill, as each moment of it leaves the folder and the log. The file is
// taken to its private name (its row, when the kill came after it, written since); a row from
// before the take is an earlier delete of another file that had the name, and stays as it was.
struct CutOff {
    const char* name;
    bool row_from_before;     // a success row of the name, an hour before the take
    bool row_since;           // the take's own success row
    bool name_taken_since;    // a new file came to the own name after the take
    bool own_mark;            // taken by this back end: a delete in hand, not cut off
    const char* put_back_as;  // where the file is found afterwards; none: left where it is
    int rows_put_right;       // success rows that read as the cut-off error afterwards
};
constexpr CutOff kCutOffs[] = {
    {"killed before its row", false, false, false, false, "report.txt", 0},
    {"killed after its row", false, true, false, false, "report.txt", 1},
    {"an earlier delete's row, none of its own", true, false, false, false, "report.txt", 0},
    {"an earlier delete's row and its own", true, true, false, false, "report.txt", 1},
    {"its own name taken meanwhile", false, true, true, false, "report (1).txt", 1},
    {"this back end's own delete in hand", false, true, false, true, nullptr, 0},
};
constexpr std::string_view kOwnMark = "OwN";

class CutOffRemoval : public testing::EngineFixture {
  protected:
    void write_delete_row(const fs::path& path, model::DateTime at) const {
        const auto written = storage::write_activity(
            *pool, storage::NewActivity{
                       .rule_id = std::nullopt,
                       .file_path = path.native(),
                       .action_type = storage::stored_action_type_of<model::Delete>(),
                       .result = storage::ActivityResult::Success,
                       .details = "",
                       .timestamp = at,
                   });
        ASSERT_TRUE(written) << written.error().message;
    }
};

TEST_F(CutOffRemoval, PutsTheFileBackAndRightsOnlyTheRowWrittenSinceItsTake) {
    for (const auto& c : kCutOffs) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pool->execute("DELETE FROM activity_log"));
        const fs::path folder = watched / std::to_string(&c - kCutOffs);
        fs::create_directories(folder);
        const fs::path home = folder / "report.txt";
        std::string random = random_name_part();
        random.replace(0, kRemovalMarkSize, c.own_mark ? kOwnMark : "oth");
        const fs::path hidden = folder / (std::string(kRemovalPrefix) + random + "-report.txt");
        if (c.row_from_before) {
            auto earlier = model::now_utc();
            earlier.seconds -= 3600;
            write_delete_row(home, earlier);
        }
        write_file(home, "the judged file");
        fs::rename(home, hidden);  // the take
        if (c.row_since)
            write_delete_row(home, model::now_utc());
        if (c.name_taken_since)
            write_file(home, "a new file under the name");

        const util::Log no_log;
        const auto back = put_back_cut_off_removals(*pool, watched, kOwnMark, no_log);

        if (c.put_back_as == nullptr) {
            EXPECT_TRUE(back.empty());
            EXPECT_EQ(read_file(hidden), "the judged file");
            EXPECT_EQ(log_rows().size(), 1u);
            EXPECT_EQ(log_rows().front().result, "success");
            continue;
        }
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back.front().from, hidden);
        EXPECT_EQ(back.front().to, folder / c.put_back_as);
        EXPECT_EQ(read_file(folder / c.put_back_as), "the judged file");
        EXPECT_FALSE(fs::exists(hidden));
        int successes = 0;
        int put_right = 0;
        for (const auto& row : log_rows()) {
            if (row.result == "success") {
                ++successes;
            } else {
                ++put_right;
                EXPECT_TRUE(row.details.value_or("").starts_with(kCutOffDeleteText))
                    << row.details.value_or("");
            }
        }
        EXPECT_EQ(put_right, c.rows_put_right);
        EXPECT_EQ(successes, c.row_from_before ? 1 : 0);
    }
}

}  // namespace
}  // namespace dovrel::engine
