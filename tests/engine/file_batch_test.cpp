#include "engine/file_batch.hpp"

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "util/thread_pool.hpp"

namespace dovrel::engine {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::exists_here;
using dovrel::testing::read_file;
using dovrel::testing::write_file;
using testing::EngineFixture;

// A batch large enough for its looks to be shared with lookers, whose files meet every case
// those looks decide: names taken at either destination (one twice), a destination that is
// another name of the file itself, a file gone before the batch and a folder. Read ahead or
// read in turn, every file must end where the same batch handled alone puts it, and the rows
// must say so in the files' order.
class FileBatch : public EngineFixture {
  protected:
    static constexpr int kFiles = 100;

    static std::string name_of(int i) {
        char name[16];
        std::snprintf(name, sizeof name, "f-%03d", i);
        return name;
    }

    void check_batch(util::ThreadPool* lookers) {
        const auto copies = temp / "copies";
        const auto archive = temp / "archive";
        fs::create_directories(copies);
        fs::create_directories(archive);
        save(make_rule("copy and archive", watched, {model::Copy{copies}, model::Move{archive}}));
        for (int i = 0; i < kFiles; ++i) {
            if (i == 11)
                continue;  // gone before its batch
            if (i == 13)
                fs::create_directories(watched / (name_of(i) + ".txt"));
            else
                write_file(watched / (name_of(i) + ".txt"), "new " + std::to_string(i));
        }
        write_file(copies / "f-003.txt", "old");
        write_file(archive / "f-005.txt", "old");
        write_file(copies / "f-007.txt", "old");
        write_file(archive / "f-007.txt", "old");
        fs::create_hard_link(watched / "f-009.txt", archive / "f-009.txt");
        write_file(copies / "f-015.txt", "old");
        write_file(copies / "f-015 (1).txt", "old");

        std::vector<FileWork> works;
        for (int i = 0; i < kFiles; ++i)
            works.emplace_back(watched / (name_of(i) + ".txt"));
        const auto done = process_batch(
            works, BatchSetting{.pool = *pool, .log = util::Log{}, .lookers = lookers});
        ASSERT_TRUE(done) << done.error().message;

        // The name each destination gives file i.
        const auto copy_name = [](int i) -> std::string {
            if (i == 3 || i == 7)
                return name_of(i) + " (1).txt";
            if (i == 15)
                return name_of(i) + " (2).txt";
            return name_of(i) + ".txt";
        };
        const auto archive_name = [](int i) -> std::string {
            return name_of(i) + (i == 5 || i == 7 ? " (1).txt" : ".txt");
        };
        using Row = std::tuple<std::string, std::string, std::string, std::string>;
        std::vector<Row> expected;
        for (int i = 0; i < kFiles; ++i) {
            if (i == 9 || i == 11 || i == 13)
                continue;
            const std::string file = (watched / (name_of(i) + ".txt")).native();
            expected.emplace_back(file, "copy", "success", (copies / copy_name(i)).native());
            expected.emplace_back(file, "move", "success", (archive / archive_name(i)).native());
            const std::string contents = "new " + std::to_string(i);
            EXPECT_EQ(read_file(copies / copy_name(i)), contents) << i;
            EXPECT_EQ(read_file(archive / archive_name(i)), contents) << i;
            EXPECT_FALSE(exists_here(file)) << i;
        }
        std::vector<Row> rows;
        for (const auto& row : log_rows())
            rows.emplace_back(row.file_path, row.action_type, row.result, row.details.value_or(""));
        EXPECT_EQ(rows, expected);

        EXPECT_EQ(read_file(watched / "f-009.txt"), "new 9");
        EXPECT_FALSE(exists_here(copies / "f-009.txt"));
        EXPECT_TRUE(fs::is_directory(watched / "f-013.txt"));
        EXPECT_FALSE(exists_here(archive / "f-013.txt"));
        for (const char* old : {"f-003.txt", "f-007.txt", "f-015.txt", "f-015 (1).txt"})
            EXPECT_EQ(read_file(copies / old), "old") << old;
        for (const char* old : {"f-005.txt", "f-007.txt"})
            EXPECT_EQ(read_file(archive / old), "old") << old;
        for (const auto& work : works)
            EXPECT_TRUE(work.finished) << work.path;
    }
};

TEST_F(FileBatch, ALargeBatchReadInTurnEndsAsItsRulesSay) {
    check_batch(nullptr);
}

TEST_F(FileBatch, ALargeBatchWhoseLooksAreSharedWithLookersEndsTheSame) {
    util::ThreadPool lookers(kLookers);
    check_batch(&lookers);
    EXPECT_GT(lookers.thread_count(), 0u) << "the looks were not shared";
}

}  // namespace
}  // namespace dovrel::engine
