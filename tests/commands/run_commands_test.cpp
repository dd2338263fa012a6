#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <set>
#include <stop_token>

#include "commands/commands_fixture.hpp"
#include "commands/quiet_files.hpp"
#include "commands/run_commands.hpp"
#include "support/appending_writer.hpp"
#include "util/quoted.hpp"

namespace dovrel::commands::testing {
namespace {

// A folder with three regular files, a link to a file, a broken link and two sub-folders
// holding files of their own.
class RunCommands : public CommandsFixture {
  protected:
    void SetUp() override {
        CommandsFixture::SetUp();
        folder = temp / "inbox";
        fs::create_directories(folder / "sub-a");
        fs::create_directories(folder / "sub-b.pdf");
        write_file(folder / "report.pdf", "pdf");
        write_file(folder / "notes.txt", "txt");
        write_file(folder / "Photo.JPG", "jpg");
        write_file(folder / "sub-a" / "inner.pdf", "inner");
        write_file(temp / "elsewhere.pdf", "target");
        ASSERT_EQ(::symlink((temp / "elsewhere.pdf").c_str(), (folder / "link.pdf").c_str()), 0);
        ASSERT_EQ(::symlink((temp / "nowhere").c_str(), (folder / "broken.pdf").c_str()), 0);
    }

    std::string try_rule(const model::Rule& rule) {
        return answer("test_rule", text_args({{"ruleJson", rule_json(rule)}}));
    }
    std::string run(const std::string& path) {
        return text_answer("run_rules_on_folder", text_args({{"folderPath", path}}));
    }

    // The names in a JSON array of texts, sorted (the listing's order is the file system's).
    static std::vector<std::string> names_in(const std::string& array) {
        std::vector<std::string> names;
        model::json::JsonReader r(array);
        bool first = true;
        bool more = false;
        EXPECT_EQ(r.peek_token(), '[') << array;
        r.advance();
        while (r.next_element(first, more) && more) {
            std::string name;
            EXPECT_TRUE(r.read_string(name));
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The names in `at`, sorted.
    static std::vector<std::string> names_in_folder(const fs::path& at) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(at))
            names.push_back(entry.path().filename().native());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
};

TEST_F(RunCommands, TryingARuleNamesTheMatchingFilesAtTheTop) {
    auto every = make_rule("every", folder);
    EXPECT_EQ(names_in(try_rule(every)),
              (std::vector<std::string>{"Photo.JPG", "link.pdf", "notes.txt", "report.pdf"}));

    auto pdfs = make_rule("pdfs", folder);
    pdfs.conditions.conditions.push_back(model::FileExtension{model::StringOperator::Is, "PDF"});
    const auto answered = try_rule(pdfs);
    EXPECT_EQ(names_in(answered), (std::vector<std::string>{"link.pdf", "report.pdf"}));
    // Neither the flag nor the actions count.
    pdfs.enabled = false;
    pdfs.actions = {model::Delete{}};
    EXPECT_EQ(names_in(try_rule(pdfs)), names_in(answered));
    EXPECT_TRUE(exists_here(folder / "report.pdf"));
    EXPECT_TRUE(log_rows().empty());
}

TEST_F(RunCommands, TryingARuleNeedsItsFolderAndItsText) {
    EXPECT_EQ(try_rule(make_rule("r", temp / "missing")),
              "error: Folder not found: " + util::quoted((temp / "missing").native()));
    EXPECT_EQ(try_rule(make_rule("r", folder / "notes.txt")),
              "error: Not a directory (os error 20)");
    EXPECT_EQ(answer("test_rule", text_args({{"ruleJson", "[]"}})),
              "error: invalid length 0, expected struct Rule with 9 elements at line 1 column 2");
}

TEST_F(RunCommands, AManualRunHandsEveryRegularFileToTheEngineOnce) {
    // Written just before the watch, so still within the quiet time: the watcher never saw
    // them written and does not hold them, so the run waits for them and handles them.
    watch(folder);
    save(make_rule("group", folder, {model::GroupBy{model::Extension{}}}));
    EXPECT_EQ(run(folder.native()), "Processed 4 files in " + folder.native());
    // Each file went into its group folder; nothing the run made was processed again.
    EXPECT_TRUE(exists_here(folder / "PDF" / "report.pdf"));
    EXPECT_TRUE(exists_here(folder / "TXT" / "notes.txt"));
    EXPECT_TRUE(exists_here(folder / "JPG" / "Photo.JPG"));
    EXPECT_TRUE(exists_here(folder / "PDF" / "link.pdf"));
    EXPECT_TRUE(exists_here(folder / "sub-a" / "inner.pdf"));
    EXPECT_EQ(log_rows().size(), 4u);
}

TEST_F(RunCommands, AManualRunCountsFilesThatNoRuleMatches) {
    // Outside every watched folder: counted, nothing changes.
    EXPECT_EQ(run(folder.native() + "/"), "Processed 4 files in " + folder.native() + "/");
    EXPECT_TRUE(exists_here(folder / "report.pdf"));
    EXPECT_TRUE(log_rows().empty());
    fs::create_directories(temp / "empty");
    EXPECT_EQ(run((temp / "empty").native()), "Processed 0 files in " + (temp / "empty").native());
}

TEST_F(RunCommands, AManualRunStopsAtTheFirstFileTheEngineCouldNotHandle) {
    // The engine's processing refuses the third file it is handed: the run hands over no
    // more, and counts only the two handled.
    std::vector<fs::path> handed;
    const auto stopped = run_rules_on_folder(
        folder.native(), [&](const fs::path& file) -> std::expected<void, std::string> {
            handed.push_back(file);
            if (handed.size() == 3)
                return std::unexpected(std::string("database is locked"));
            return {};
        });
    EXPECT_EQ(stopped, std::unexpected(std::string("Stopped after 2 files: database is locked")));
    EXPECT_EQ(handed.size(), 3u);
}

// "Run Rules Now" during a write: the file is copied only once it is whole, after the other
// files, and counted then.
TEST_F(RunCommands, AManualRunHandlesAFileBeingWrittenOnceItIsWhole) {
    const auto downloads = temp / "downloads";
    const auto copies = temp / "copies";
    fs::create_directories(downloads);
    fs::create_directories(copies);
    // Listed but paused, so that only the run handles its files.
    ASSERT_TRUE(
        storage::insert_folder(pool(), model::new_uuid_v4(), downloads.native(), model::now_utc()));
    ASSERT_TRUE(storage::set_folder_enabled(pool(), downloads.native(), false));
    save(make_rule("copy", downloads, {model::Copy{copies}}));
    write_file(downloads / "old.txt", "old");
    ASSERT_TRUE(eventually([&] {
        const auto times = read_change_times(downloads / "old.txt");
        return times && quiet_in(*times, std::chrono::system_clock::now(), watcher::kQuietTime) ==
                            std::chrono::system_clock::duration::zero();
    }));

    dovrel::testing::AppendingWriter writer(downloads / "big.bin", 10,
                                            std::chrono::milliseconds(200));
    ASSERT_TRUE(eventually([&] { return writer.steps_done() > 0; }));
    EXPECT_EQ(run(downloads.native()), "Processed 2 files in " + downloads.native());
    const bool whole_before_the_answer = writer.finished();
    ASSERT_TRUE(writer.finish());

    EXPECT_TRUE(whole_before_the_answer) << "handled while still being written";
    EXPECT_EQ(read_file(copies / "big.bin"), dovrel::testing::AppendingWriter::contents(10));
    EXPECT_EQ(read_file(copies / "old.txt"), "old");
    const auto rows = log_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].file_path, (downloads / "old.txt").native()) << "the quiet file first";
    EXPECT_EQ(rows[1].file_path, (downloads / "big.bin").native());
}

// "Run Rules Now" on a watched folder during a write: the watcher reports the file once it is
// quiet, the very moment a wait would end, so the run leaves it to the watcher, uncounted, and
// the file is copied once, whole.
TEST_F(RunCommands, AManualRunLeavesAFileBeingWrittenInAWatchedFolderToTheWatcher) {
    const auto downloads = temp / "downloads";
    const auto copies = temp / "copies";
    fs::create_directories(downloads);
    fs::create_directories(copies);
    write_file(downloads / "old.txt", "old");
    watch(downloads);
    save(make_rule("copy", downloads, {model::Copy{copies}}));
    // old.txt, written just before the watch, is the run's.

    // Ten opens 200 ms apart, the last held until the run has answered: the writer is not
    // done before then. A run that waited for the file to be quiet would take it after the
    // ninth close, half written, and the watcher would copy it again after the tenth.
    dovrel::testing::AppendingWriter writer(downloads / "big.bin", 10,
                                            std::chrono::milliseconds(200), true);
    ASSERT_TRUE(eventually([&] { return writer.steps_done() > 0; }));
    std::promise<CommandResult> answered;
    auto answer_of_run = answered.get_future();
    dispatch("run_rules_on_folder", text_args({{"folderPath", downloads.native()}}),
             [&answered](CommandResult result) { answered.set_value(std::move(result)); });
    ASSERT_EQ(answer_of_run.wait_for(kDeadline), std::future_status::ready);
    writer.release();
    EXPECT_EQ(shown(answer_of_run.get()), json_text("Processed 1 files in " + downloads.native()));
    ASSERT_TRUE(writer.finish());
    const auto whole = dovrel::testing::AppendingWriter::contents(10);

    // The watcher's copy, once the file has been quiet after its writer's last close.
    ASSERT_TRUE(eventually([&] {
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(copies, missing))
            if (fs::file_size(entry.path(), missing) == whole.size() && !missing)
                return true;
        return false;
    }));
    EXPECT_EQ(names_in_folder(copies), (std::vector<std::string>{"big.bin", "old.txt"}))
        << "a file copied twice";
    EXPECT_TRUE(read_file(copies / "big.bin") == whole) << "the copy is not the whole file";
    EXPECT_EQ(read_file(copies / "old.txt"), "old");
    std::vector<std::string> rows;
    for (const auto& row : log_rows())
        rows.push_back(row.file_path);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{(downloads / "big.bin").native(),
                                              (downloads / "old.txt").native()}));
}

TEST_F(RunCommands, AStopEndsTheWaitForAFileStillBeingWritten) {
    const auto downloads = temp / "downloads";
    fs::create_directories(downloads);
    dovrel::testing::AppendingWriter writer(downloads / "big.bin", 0,
                                            std::chrono::milliseconds(50));  // until stopped
    ASSERT_TRUE(eventually([&] { return writer.steps_done() > 0; }));
    std::stop_source closing;
    std::jthread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        closing.request_stop();
    });
    std::vector<fs::path> handed;
    const auto stopped = run_rules_on_folder(
        downloads.native(),
        [&](const fs::path& file) -> std::expected<void, std::string> {
            handed.push_back(file);
            return {};
        },
        closing.get_token());
    EXPECT_EQ(stopped,
              std::unexpected(std::string("Stopped after 0 files: the program is shutting down")));
    EXPECT_TRUE(handed.empty());
    EXPECT_TRUE(writer.finish());
}

TEST_F(RunCommands, AManualRunBeginsNoFileOnceAStopIsRequested) {
    // The stop comes while the second file is in hand: that file is finished and counted,
    // no other is begun.
    std::stop_source closing;
    std::vector<fs::path> handed;
    const auto stopped = run_rules_on_folder(
        folder.native(),
        [&](const fs::path& file) -> std::expected<void, std::string> {
            handed.push_back(file);
            if (handed.size() == 2)
                closing.request_stop();
            return {};
        },
        closing.get_token());
    EXPECT_EQ(stopped,
              std::unexpected(std::string("Stopped after 2 files: the program is shutting down")));
    EXPECT_EQ(handed.size(), 2u);
}

TEST_F(RunCommands, ShuttingDownEndsAManualRunBetweenFilesWithEveryRowWritten) {
    // A run far longer than the test: the surface's shutdown ends it between two files, and
    // every file it moved has its row, every other file is still where it was.
    const fs::path many = temp / "many";
    const fs::path out = temp / "out";
    fs::create_directories(many);
    constexpr int kFiles = 5'000;
    for (int i = 0; i < kFiles; ++i)
        write_file(many / ("f" + std::to_string(i) + ".txt"), std::to_string(i));
    // Watched after the files are there: only the run handles them.
    watch(many);
    until_quiet(many);
    save(make_rule("Out", many, {model::Move{out.native()}}));
    std::promise<CommandResult> answered;
    auto answer_of_run = answered.get_future();
    dispatch("run_rules_on_folder", text_args({{"folderPath", many.native()}}),
             [&answered](CommandResult result) { answered.set_value(std::move(result)); });
    ASSERT_TRUE(eventually([&] {
        std::error_code ec;
        return fs::exists(out, ec) && !fs::is_empty(out, ec);
    }));
    surface->shutdown();
    ASSERT_EQ(answer_of_run.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    const auto result = answer_of_run.get();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Stopped after ")) << result.error();
    EXPECT_TRUE(result.error().ends_with(" files: the program is shutting down")) << result.error();

    std::set<std::string> moved;
    for (const auto& entry : fs::directory_iterator(out))
        moved.insert(entry.path().native());
    std::set<std::string> logged;
    for (const auto& row : log_rows()) {
        EXPECT_EQ(row.result, "success") << row.file_path;
        if (row.details)
            logged.insert(*row.details);
    }
    EXPECT_EQ(moved, logged);
    EXPECT_LT(moved.size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(result.error(), "Stopped after " + std::to_string(moved.size()) +
                                  " files: the program is shutting down");
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(many))
        ++left;
    EXPECT_EQ(left + moved.size(), static_cast<std::size_t>(kFiles));
}

TEST_F(RunCommands, AManualRunNeedsAFolder) {
    EXPECT_EQ(run((temp / "missing").native()), "error: Folder does not exist");
    EXPECT_EQ(run(""), "error: Folder does not exist");
    EXPECT_EQ(run((folder / "notes.txt").native()), "error: Not a directory (os error 20)");
}

}  // namespace
}  // namespace dovrel::commands::testing
