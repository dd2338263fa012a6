// Every file is handled once and whole, whatever writes it: the back end started for real on
// a watched folder with a Move or a Copy rule, fed by the writers people have (a browser's
// download into an empty placeholder, an editor's save that moves the old version aside), and
// "Run Rules Now" at once after a folder is added.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <thread>

#include "commands/commands_fixture.hpp"

namespace dovrel::commands::testing {
namespace {

using std::chrono::milliseconds;

enum class Kind { Move, Copy };

const char* shown(Kind kind) {
    return kind == Kind::Move ? "Move" : "Copy";
}

class WholeFiles : public CommandsFixture {
  protected:
    // A watched folder `in` with one rule that moves or copies its files (those of
    // `extension`, or all) into `out`.
    void start_case(const std::string& name, Kind kind, const std::string& extension = {}) {
        in = temp / name / "in";
        out = temp / name / "out";
        fs::create_directories(out);
        watch(in);
        model::ConditionGroup conditions;
        if (!extension.empty())
            conditions.conditions.push_back(
                model::FileExtension{model::StringOperator::Is, extension});
        const auto action =
            kind == Kind::Move ? model::Action{model::Move{out}} : model::Action{model::Copy{out}};
        save(make_rule(name, in, {action}, conditions));
    }

    // Writes a file in place after everything else and waits for it to land in `out`: the
    // watcher reports files written in place in the order their quiet time ends, and the
    // engine acts on them in that order, so whatever it still had to report of the files
    // before it has been handled by then. (Its row alone would not do: the rows of a batch
    // are committed before any of its actions.) The rows of `in` but that one.
    std::vector<model::ActivityLogEntry> rows_when_settled() {
        const auto name = "zz-last-" + std::to_string(settled++) + ".txt";
        write_file(in / name, "z");
        EXPECT_TRUE(eventually([&] { return exists_here(out / name); })) << "not landed: " << name;
        std::vector<model::ActivityLogEntry> rows;
        for (auto& row : log_rows())
            if (fs::path(row.file_path).parent_path() == in &&
                !fs::path(row.file_path).filename().native().starts_with("zz-last-"))
                rows.push_back(std::move(row));
        return rows;
    }

    // The files of `out` but the settling ones, by name, with what each holds.
    std::map<std::string, std::string> results() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(out)) {
            const auto name = entry.path().filename().native();
            if (!name.starts_with("zz-last-"))
                files.emplace(name, read_file(entry.path()));
        }
        return files;
    }

    fs::path in;
    fs::path out;
    int settled = 0;
};

// Writes `data` to `path` through one descriptor in `blocks` writes `pause` apart, keeping it
// open all along; closes it.
void write_slowly(const fs::path& path, const std::string& data, int blocks, milliseconds pause) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    const std::size_t step = data.size() / blocks;
    for (int at = 0; at < blocks; ++at) {
        if (at > 0)
            std::this_thread::sleep_for(pause);
        const auto size = at + 1 == blocks ? data.size() - step * at : step;
        ASSERT_EQ(::write(fd, data.data() + step * at, size), static_cast<ssize_t>(size));
    }
    ASSERT_EQ(::close(fd), 0);
}

// The platform's default browser: the file made empty under its final name, the data written
// to "NAME.part" for longer than the quiet time, and "NAME.part" renamed over the file when
// done, or removed when the download is cancelled.
TEST_F(WholeFiles, ADownloadIntoAnEmptyPlaceholderIsHandledOnceWhole) {
    const std::string data(3 * 64 * 1024, 'd');
    int round = 0;
    for (const Kind kind : {Kind::Move, Kind::Copy}) {
        for (const bool cancelled : {false, true}) {
            SCOPED_TRACE(std::string(shown(kind)) + (cancelled ? ", cancelled" : ", done"));
            start_case("download" + std::to_string(round++), kind);
            const auto file = in / "dl.bin";
            const fs::path part = file.native() + ".part";
            write_file(file, "");
            write_slowly(part, data, 3, milliseconds(700));
            if (cancelled)
                fs::remove(part);
            else
                fs::rename(part, file);

            const auto rows = rows_when_settled();
            ASSERT_EQ(rows.size(), 1u) << "one row";
            EXPECT_EQ(rows[0].file_path, file.native());
            EXPECT_EQ(rows[0].result, "success");
            const auto whole = cancelled ? std::string() : data;
            EXPECT_TRUE(results() == (std::map<std::string, std::string>{{"dl.bin", whole}}))
                << "not one whole dl.bin";
            if (kind == Kind::Copy)
                EXPECT_EQ(read_file(file), whole);
            else
                EXPECT_FALSE(exists_here(file));
        }
    }
}

// An editor's save that renames "notes.txt" to "notes.txt~" and writes the new version in
// place, quickly or over 0.6 s: one whole result per save, never a partial one.
TEST_F(WholeFiles, ASaveThatMovesTheOldVersionAsideGivesOneWholeResult) {
    int round = 0;
    for (const Kind kind : {Kind::Move, Kind::Copy}) {
        for (const bool slow : {false, true}) {
            SCOPED_TRACE(std::string(shown(kind)) + (slow ? ", slow" : ", quick"));
            const std::string name = "save" + std::to_string(round++);
            const auto notes = temp / name / "in" / "notes.txt";
            const fs::path aside = notes.native() + "~";
            // There before the watch under Move (the save is what is moved); under Copy it is
            // copied first, and saved twice.
            fs::create_directories(notes.parent_path());
            if (kind == Kind::Move)
                write_file(notes, "version 0");
            start_case(name, kind, "txt");
            std::vector<std::string> versions;
            if (kind == Kind::Copy) {
                write_file(notes, "version 0");
                versions.push_back("version 0");
                ASSERT_EQ(rows_when_settled().size(), 1u);
            }
            // Each save after the one before has been handled (two saves within the quiet
            // time are one change).
            std::vector<model::ActivityLogEntry> rows;
            for (int save = 1; save <= (kind == Kind::Copy ? 2 : 1); ++save) {
                const std::string version =
                    "version " + std::to_string(save) + std::string(2 * 1024 * 1024, 'v');
                std::error_code none;
                fs::rename(notes, aside, none);
                if (slow)
                    write_slowly(notes, version, 8, milliseconds(85));
                else
                    write_slowly(notes, version, 1, milliseconds(0));
                versions.push_back(version);
                rows = rows_when_settled();
                EXPECT_EQ(rows.size(), versions.size()) << "one row per save";
            }
            for (const auto& row : rows) {
                EXPECT_EQ(row.file_path, notes.native());
                EXPECT_EQ(row.result, "success");
            }
            std::vector<std::string> got;
            for (const auto& [file, contents] : results())
                got.push_back(contents);
            std::sort(got.begin(), got.end());
            std::sort(versions.begin(), versions.end());
            EXPECT_TRUE(got == versions) << "not one whole result per save: " << got.size()
                                         << " results for " << versions.size() << " versions";
        }
    }
}

// "Run Rules Now" at once after the folder is added: the files written just before are the
// run's (the watcher never saw them written), each handled once, by the run; a file still
// being written after the watch began is the watcher's, handled once, whole.
TEST_F(WholeFiles, ARunRightAfterAFolderIsAddedHandlesWhatWasWrittenBefore) {
    in = temp / "fresh" / "in";
    out = temp / "fresh" / "out";
    fs::create_directories(in);
    fs::create_directories(out);
    for (const auto* name : {"a.txt", "b.txt", "c.txt"})
        write_file(in / name, name);
    watch(in);
    save(make_rule("copy", in, {model::Copy{out}}));
    // Made after the watch began and still open when the run looks at it.
    const int fd = ::open((in / "late.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "la", 2), 2);
    EXPECT_EQ(text_answer("run_rules_on_folder", text_args({{"folderPath", in.native()}})),
              "Processed 3 files in " + in.native());
    ASSERT_EQ(::write(fd, "te", 2), 2);
    ASSERT_EQ(::close(fd), 0);

    const auto rows = rows_when_settled();
    std::vector<std::string> handled;
    for (const auto& row : rows)
        handled.push_back(fs::path(row.file_path).filename().native());
    std::sort(handled.begin(), handled.end());
    EXPECT_EQ(handled, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "late.bin"}))
        << "not each once";
    EXPECT_TRUE(
        results() ==
        (std::map<std::string, std::string>{
            {"a.txt", "a.txt"}, {"b.txt", "b.txt"}, {"c.txt", "c.txt"}, {"late.bin", "late"}}));
}

// The run respects a download companion too, in a folder listed but paused: the file is
// waited for while its companion is there, and handled once the download is done.
TEST_F(WholeFiles, ARunWaitsForADownloadInProgress) {
    in = temp / "paused";
    out = temp / "paused-out";
    fs::create_directories(in);
    fs::create_directories(out);
    ASSERT_TRUE(
        storage::insert_folder(pool(), model::new_uuid_v4(), in.native(), model::now_utc()));
    ASSERT_TRUE(storage::set_folder_enabled(pool(), in.native(), false));
    save(make_rule("copy", in, {model::Copy{out}}));
    write_file(in / "dl.bin", "");
    const fs::path part = (in / "dl.bin").native() + ".part";
    write_file(part, "");
    // The data comes for 1.5 s, then the download is done.
    std::jthread browser([&] {
        for (int step = 0; step < 8; ++step) {
            std::this_thread::sleep_for(milliseconds(200));
            std::ofstream(part, std::ios::app) << "d";
        }
        fs::rename(part, in / "dl.bin");
    });
    // The companion, listed with it and gone when its turn comes, is handed on (and counted)
    // as any file gone meanwhile.
    const auto answered =
        text_answer("run_rules_on_folder", text_args({{"folderPath", in.native()}}));
    EXPECT_TRUE(answered.ends_with(" files in " + in.native())) << answered;
    EXPECT_TRUE(results() == (std::map<std::string, std::string>{{"dl.bin", "dddddddd"}}));
    ASSERT_EQ(log_rows().size(), 1u);
}

}  // namespace
}  // namespace dovrel::commands::testing
