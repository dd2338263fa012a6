// The rules of one change of a file, as a table: the steps the system reports, at moments of a
// clock of the test's own, in; what the notifier is told to report, out. No kernel.

#include "watcher/file_states.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace dovrel::watcher::detail {
namespace {

using std::chrono::milliseconds;
using Clock = FileStates::Clock;

constexpr int kWd = 1;  // the one folder watch
// The second folder's watch, used only as the target of RenameAway and in the last test; run
// prints its files with an "other/" prefix.
constexpr int kOther = 2;

// Each step of a Case names one of these. run turns each into one FileStates call. For Arrive,
// SettleWhole, and renames or removals that FileStates answers at once, run also writes the report
// the notifier makes straight away, without waiting for take_done.
enum class Do {
    Create,  // a new regular file with one name (made in place, or linked in)
    Arrive,  // moved or linked in whole (the notifier reports Create at once)
    Open,
    Write,
    Close,
    CloseRead,    // a descriptor not open for writing closed
    SettleWhole,  // settled with contents and no writer seen: the notifier reports at once
    SettleEmpty,  // settled empty: reported once quiet
    Attributes,
    Rename,      // to `to` in the same folder
    RenameAway,  // to `to` in the other folder
    MoveOut,
    Delete,
    Find,  // found by a walk
};

// at_ms is the moment on the test clock, counted from a zero time point. Steps must come in
// non-decreasing at_ms order, because run only polls forward from the previous step. name is a
// file in the kWd folder; to is read only by Rename and RenameAway.
struct Step {
    int at_ms;
    Do what;
    std::string name;
    std::string to = {};
};

// Each expected report reads as kind, name and moment, e.g. "Create a @1100": the kind from shown,
// an "other/" prefix for kOther, then the millisecond of the poll that produced it.
struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> reports;  // in order, with the moment of each
};

// Any kind that is neither Create nor Modify prints as "Remove".
std::string shown(ChangeKind kind) {
    return kind == ChangeKind::Create ? "Create" : kind == ChangeKind::Modify ? "Modify" : "Remove";
}

// The file a name ending in ".part" is the download companion of ("" for none).
std::string companion_of(const std::string& name) {
    // 5 is the length of ".part", so "dl.part" gives "dl". A name that is exactly ".part" gives ""
    // and so counts as having no companion.
    return name.ends_with(".part") ? name.substr(0, name.size() - 5) : std::string();
}

// What the notifier reports, in the order it would, for `steps`, looking for files done after
// each step and then every 100 ms until a minute has passed. A file done while a ".part" of it
// is there is held for it, as the notifier holds it.
std::vector<std::string> run(const std::vector<Step>& steps) {
    // The quiet time is 1000 ms. A file closed at 30 and left alone is done at 1030, and the first
    // poll after that, at 1100, reports it.
    FileStates states(milliseconds(1'000));
    const Clock::time_point zero{};
    std::vector<std::string> reports;
    std::set<std::string> downloading;  // the files whose companion is there
    // The second argument of take_done is held against the number given to found: the test below
    // shows a file found with 500 holds everything back while take_done is given 499. run passes 0
    // both here and to found, so nothing waits on it.
    const auto done_by = [&](int at_ms) {
        for (const auto& [key, kind] : states.take_done(zero + milliseconds(at_ms), 0)) {
            // A done file whose companion is present is handed back with its kind by
            // await_companion instead of being reported. Only kWd names are checked, because
            // companions are tracked by bare name in that folder alone.
            if (key.first == kWd && downloading.contains(key.second)) {
                states.await_companion(key, kind);
                continue;
            }
            const std::string where = key.first == kWd ? "" : "other/";
            reports.push_back(shown(kind) + " " + where + key.second + " @" +
                              std::to_string(at_ms));
        }
    };
    // The moment of the previous step, from which the 100 ms polls resume.
    int last = 0;
    for (const Step& step : steps) {
        // Polls at each multiple of 100 after last and before the step. For example, with last 30
        // and the step at 1500, it polls at 100, 200, …, 1400; with last 200, the first poll is at
        // 300.
        for (int at = last + 100 - last % 100; at < step.at_ms; at += 100)
            done_by(at);
        // Polled at the step's own moment before the step is applied, so whatever is already done
        // is reported ahead of the change the step makes.
        done_by(step.at_ms);
        last = step.at_ms;
        const auto now = zero + milliseconds(step.at_ms);
        // The step's own name is always in kWd; only a rename target can be in the other folder.
        const FileKey key{kWd, step.name};
        const auto at = " @" + std::to_string(step.at_ms);
        const std::string download = companion_of(step.name);
        // Companion bookkeeping runs before the step's FileStates call. For a rename of "dl.part"
        // over "dl", companion_gone for "dl" therefore comes before renamed.
        if (!download.empty()) {
            // A companion that appears holds its file; one that goes lets it be quiet.
            if (step.what == Do::Create || step.what == Do::Arrive) {
                downloading.insert(download);
            } else if (step.what == Do::Rename || step.what == Do::RenameAway ||
                       step.what == Do::MoveOut || step.what == Do::Delete) {
                downloading.erase(download);
                states.companion_gone(FileKey{kWd, download}, now);
            }
        }
        switch (step.what) {
            case Do::Create:
                states.created(key);
                break;
            case Do::Arrive:
                states.arrived(key);
                // FileStates itself reports nothing for an arrival; arrived has to drop any
                // pending write, as in the case where a file is moved in over one still being
                // written.
                reports.push_back("Create " + step.name + at);
                break;
            case Do::Open:
                states.opened(key);
                break;
            case Do::Write:
                states.written(key);
                break;
            case Do::Close:
                states.closed(key, now);
                break;
            case Do::CloseRead:
                // false marks a descriptor not open for writing; the cases show its close neither
                // ends a write nor starts the quiet time of one.
                states.closed(key, now, false);
                break;
            case Do::SettleWhole:
                // The settling file must be the only key FileStates lists as fresh at that moment.
                EXPECT_EQ(states.fresh(), std::vector<FileKey>{key}) << step.name;
                states.appeared_whole(key);
                reports.push_back("Create " + step.name + at);
                break;
            case Do::SettleEmpty:
                states.settled_quiet(key, now);
                break;
            case Do::Attributes:
                states.attributes(key, now);
                break;
            case Do::Rename:
            case Do::RenameAway: {
                const bool away = step.what == Do::RenameAway;
                const FileKey to{away ? kOther : kWd, step.to};
                const std::string to_name = (away ? "other/" : "") + step.to;
                // Later reports nothing now; the target comes out of take_done once quiet, as in
                // "renamed while still open".
                switch (states.renamed(key, to, now)) {
                    case RenameReport::Later:
                        break;
                    case RenameReport::AsCreated:
                        reports.push_back("Create " + to_name + at);
                        break;
                    // A rename within the folder gives only "Modify" of the new name now. The old
                    // name comes later from take_done, e.g. "Modify b @0" then "Modify a @1000".
                    case RenameReport::AsRenamed:
                        // Within one folder the old name follows once quiet.
                        if (away)
                            reports.push_back("Remove " + step.name + at);
                        reports.push_back((away ? "Create " : "Modify ") + to_name + at);
                        break;
                }
                break;
            }
            case Do::MoveOut:
            case Do::Delete:
                // removed returns false for a file made here and not yet reported, so that file
                // vanishes with no report at all. It returns true for one reported before or at
                // rest, even while a later write waits.
                if (states.removed(key))
                    reports.push_back("Remove " + step.name + at);
                break;
            case Do::Find:
                // false: not a folder (the test below passes true for one). 0: no notifications to
                // wait for.
                states.found(key, false, 0, now);
                break;
        }
        // Polled again after the step, so a change the step makes done at once is reported at the
        // step's moment.
        done_by(step.at_ms);
    }
    // After the last step, polls every 100 ms for a minute, far past the 1000 ms quiet time. A
    // case with no report, such as "never closed", stays empty only because nothing ever makes it
    // done.
    for (int at = last + 100 - last % 100; at <= last + 60'000; at += 100)
        done_by(at);
    return reports;
}

TEST(FileStates, OneReportPerChangeOnceQuiet) {
    for (const Case& c : std::vector<Case>{
             {"created, written, closed: once quiet after the close",
              {{0, Do::Create, "a"},
               {10, Do::Write, "a"},
               {20, Do::Write, "a"},
               {30, Do::Close, "a"}},
              {"Create a @1100"}},
             {"closed and opened again within the quiet time: one report after the last close",
              {{0, Do::Create, "a"},
               {1, Do::Write, "a"},
               {2, Do::Close, "a"},
               {200, Do::Write, "a"},
               {201, Do::Close, "a"},
               {900, Do::Write, "a"},
               {901, Do::Close, "a"}},
              {"Create a @2000"}},
             {"closed and opened again past the quiet time: created, then modified",
              {{0, Do::Create, "a"},
               {1, Do::Write, "a"},
               {2, Do::Close, "a"},
               {1'500, Do::Write, "a"},
               {1'501, Do::Close, "a"}},
              {"Create a @1100", "Modify a @2600"}},
             {"held open across pauses longer than the quiet time: waits for the close",
              {{0, Do::Create, "a"},
               {1, Do::Write, "a"},
               {3'000, Do::Write, "a"},
               {6'000, Do::Close, "a"}},
              {"Create a @7000"}},
             {"never closed: never reported", {{0, Do::Create, "a"}, {1, Do::Write, "a"}}, {}},
             {"attributes set while written and after the close belong to the write",
              {{0, Do::Create, "a"},
               {1, Do::Write, "a"},
               {2, Do::Attributes, "a"},
               {3, Do::Close, "a"},
               {500, Do::Attributes, "a"}},
              {"Create a @1500"}},
             {"attributes only, of a file at rest: one Modify once quiet",
              {{0, Do::Attributes, "a"}, {300, Do::Attributes, "a"}},
              {"Modify a @1300"}},
             {"a later write of a file at rest: Modify once quiet",
              {{0, Do::Write, "a"}, {5, Do::Close, "a"}},
              {"Modify a @1100"}},
             {"closed without a write: nothing", {{0, Do::Close, "a"}}, {}},
             {"written under a temporary name and renamed once closed: Create at the rename",
              {{0, Do::Create, "a.part"},
               {1, Do::Write, "a.part"},
               {2, Do::Close, "a.part"},
               {300, Do::Rename, "a.part", "a"}},
              {"Create a @300"}},
             {"renamed while still open: reported under the new name once quiet",
              {{0, Do::Create, "a"},
               {1, Do::Write, "a"},
               {2, Do::Rename, "a", "b"},
               {3, Do::Close, "b"}},
              {"Create b @1100"}},
             {"renamed into the other folder before it was reported: Create there",
              {{0, Do::Create, "a"},
               {1, Do::Write, "a"},
               {2, Do::Close, "a"},
               {10, Do::RenameAway, "a", "b"}},
              {"Create other/b @10"}},
             {"a file at rest renamed: the new name at once, the old once quiet",
              {{0, Do::Rename, "a", "b"}},
              {"Modify b @0", "Modify a @1000"}},
             {"a file at rest moved to the other folder: as moved, at once",
              {{0, Do::RenameAway, "a", "b"}},
              {"Remove a @0", "Create other/b @0"}},
             {"renamed during a later write, still open: as renamed, and Modify once quiet",
              {{0, Do::Write, "a"}, {1, Do::Rename, "a", "b"}, {2, Do::Close, "b"}},
              {"Modify b @1", "Modify a @1100", "Modify b @1100"}},
             {"renamed after a later write was closed: as renamed, the write with it",
              {{0, Do::Write, "a"}, {1, Do::Close, "a"}, {500, Do::Rename, "a", "b"}},
              {"Modify b @500", "Modify a @1500"}},
             {"a rename over a file waiting to be reported replaces it",
              {{0, Do::Create, "b"},
               {1, Do::Write, "b"},
               {2, Do::Close, "b"},
               {100, Do::Rename, "a", "b"}},
              {"Modify b @100", "Modify a @1100"}},
             {"the old version moved aside and a new one written under its name, quickly: the "
              "new one once quiet, the old name not on its own",
              {{0, Do::Rename, "notes", "notes~"},
               {1, Do::Create, "notes"},
               {1, Do::Open, "notes"},
               {2, Do::Write, "notes"},
               {3, Do::Close, "notes"}},
              {"Modify notes~ @0", "Create notes @1100"}},
             {"the same, written slowly past the old name's quiet time",
              {{0, Do::Rename, "notes", "notes~"},
               {1, Do::Create, "notes"},
               {1, Do::Open, "notes"},
               {2, Do::Write, "notes"},
               {900, Do::Write, "notes"},
               {1'400, Do::Write, "notes"},
               {1'600, Do::Close, "notes"}},
              {"Modify notes~ @0", "Create notes @2600"}},
             {"moved in whole: at once; written to afterwards: Modify once quiet",
              {{0, Do::Arrive, "a"}, {200, Do::Write, "a"}, {201, Do::Close, "a"}},
              {"Create a @0", "Modify a @1300"}},
             {"moved in over a file being written: that write is forgotten",
              {{0, Do::Create, "a"}, {1, Do::Write, "a"}, {100, Do::Arrive, "a"}},
              {"Create a @100"}},
             {"moved out before it was reported: nothing",
              {{0, Do::Create, "a"},
               {1, Do::Write, "a"},
               {2, Do::Close, "a"},
               {100, Do::MoveOut, "a"}},
              {}},
             {"moved out after it was reported: Remove",
              {{0, Do::Create, "a"}, {1, Do::Close, "a"}, {2'000, Do::MoveOut, "a"}},
              {"Create a @1100", "Remove a @2000"}},
             {"deleted while a later write waits: Remove",
              {{0, Do::Write, "a"}, {1, Do::Close, "a"}, {100, Do::Delete, "a"}},
              {"Remove a @100"}},
             {"found by a walk: Create once quiet; a write meanwhile waits for the close",
              {{0, Do::Find, "a"},
               {0, Do::Find, "b"},
               {500, Do::Write, "b"},
               {2'000, Do::Close, "b"}},
              {"Create a @1000", "Create b @3000"}},
             {"linked in, its other name gone before it was looked at: at once when settled",
              {{0, Do::Create, "mail"}, {0, Do::SettleWhole, "mail"}},
              {"Create mail @0"}},
             {"empty, no writer seen: once quiet",
              {{0, Do::Create, "a"}, {0, Do::SettleEmpty, "a"}},
              {"Create a @1000"}},
             {"empty and settled, then its writer's open read: waits for that writer's close",
              {{0, Do::Create, "a"},
               {0, Do::SettleEmpty, "a"},
               {1, Do::Open, "a"},
               {1'500, Do::Write, "a"},
               {1'600, Do::Close, "a"}},
              {"Create a @2600"}},
             {"made by a writer that waits before its first write: once quiet after its close",
              {{0, Do::Create, "a"},
               {0, Do::Open, "a"},
               {2'000, Do::Write, "a"},
               {2'001, Do::Close, "a"}},
              {"Create a @3100"}},
             {"opened by a reader before it was settled: once quiet after the reader's close",
              {{0, Do::Create, "a"}, {0, Do::Open, "a"}, {50, Do::CloseRead, "a"}},
              {"Create a @1100"}},
             {"opened by a reader after its writer's close: reported as its quiet time ends",
              {{0, Do::Create, "a"},
               {0, Do::Open, "a"},
               {1, Do::Write, "a"},
               {2, Do::Close, "a"},
               {500, Do::Open, "a"}},
              {"Create a @1100"}},
             {"a reader's close does not end a write",
              {{0, Do::Create, "a"},
               {0, Do::Open, "a"},
               {1, Do::Write, "a"},
               {2, Do::CloseRead, "a"},
               {3'000, Do::Close, "a"}},
              {"Create a @4000"}},
             {"a download into an empty placeholder: held while its companion is there, "
              "the whole file at once when the companion is renamed over it",
              {{0, Do::Create, "dl"},
               {0, Do::Open, "dl"},
               {1, Do::Close, "dl"},
               {2, Do::Create, "dl.part"},
               {2, Do::Open, "dl.part"},
               {3, Do::Write, "dl.part"},
               {2'500, Do::Write, "dl.part"},
               {3'000, Do::Close, "dl.part"},
               {3'000, Do::Rename, "dl.part", "dl"}},
              {"Create dl @3000"}},
             {"a cancelled download: the placeholder once quiet after its companion goes",
              {{0, Do::Create, "dl"},
               {0, Do::Open, "dl"},
               {1, Do::Close, "dl"},
               {2, Do::Create, "dl.part"},
               {3, Do::Write, "dl.part"},
               {2'500, Do::Delete, "dl.part"}},
              {"Create dl @3500"}},
             {"files reported in the order their quiet time ends",
              {{0, Do::Create, "late"},
               {0, Do::Write, "late"},
               {10, Do::Create, "early"},
               {11, Do::Close, "early"},
               {20, Do::Close, "late"}},
              {"Create early @1100", "Create late @1100"}},
         }) {
        // The case name on failure tells which row of the table broke.
        EXPECT_EQ(run(c.steps), c.reports) << c.name;
    }
}

TEST(FileStates, AFileFoundWaitsForTheNotificationsQueuedBeforeItsFolderWasListed) {
    FileStates states(milliseconds(1'000));
    const Clock::time_point zero{};
    // 500 is the count of notifications read when this file's folder was listed; the file must not
    // be reported until take_done is given at least that count.
    states.found(FileKey{kWd, "a"}, false, 500, zero);
    states.found(FileKey{kWd, "sub"}, true, 500, zero);
    states.created(FileKey{kWd, "b"});
    states.closed(FileKey{kWd, "b"}, zero + milliseconds(1));
    EXPECT_EQ(states.next_done(), zero);  // the folder, having no writer
    // Quiet, but the notifications read so far may still show a write: the first holds
    // back the others.
    EXPECT_TRUE(states.take_done(zero + milliseconds(5'000), 499).empty());
    // With 500 the hold lifts, and files come out in the order they became done: sub at 0, a at
    // 1000 (found at 0 plus the quiet time), b at 1001 (closed at 1).
    const auto done = states.take_done(zero + milliseconds(5'000), 500);
    EXPECT_EQ(done, (std::vector<std::pair<FileKey, ChangeKind>>{
                        {FileKey{kWd, "sub"}, ChangeKind::Create},
                        {FileKey{kWd, "a"}, ChangeKind::Create},
                        {FileKey{kWd, "b"}, ChangeKind::Create}}));
    // Taking them empties FileStates, so nothing is due any more.
    EXPECT_EQ(states.next_done(), std::nullopt);
}

TEST(FileStates, UnnamedTemporariesLostChangesAndWatchesThatEnd) {
    FileStates states(milliseconds(1'000));
    const Clock::time_point zero{};
    // An unnamed temporary is known until its last close, and only once.
    states.unnamed(FileKey{kWd, "#12"}, false);
    // A temporary recorded with false is taken once; a second take finds nothing.
    EXPECT_TRUE(states.take_unnamed(FileKey{kWd, "#12"}));
    EXPECT_FALSE(states.take_unnamed(FileKey{kWd, "#12"}));
    states.unnamed(FileKey{kWd, "#13"}, false);
    states.unnamed(FileKey{kWd, "#13"}, true);
    // After a second call with true, #13 is no longer held.
    EXPECT_FALSE(states.take_unnamed(FileKey{kWd, "#13"}));
    // Unnamed temporaries never produce a report, even a minute on.
    EXPECT_TRUE(states.take_done(zero + milliseconds(60'000), 0).empty());

    // After lost changes, a file that waited for its close or its quiet time is taken to be
    // found again; an unnamed temporary did not wait for anything of the folder's.
    states.created(FileKey{kWd, "open"});
    states.written(FileKey{kWd, "closed"});
    states.closed(FileKey{kWd, "closed"}, zero);
    states.unnamed(FileKey{kWd, "#14"}, false);
    // Both a file still open and one closed but within its quiet time count as waiting, and taking
    // them removes them.
    EXPECT_TRUE(states.take_waiting(FileKey{kWd, "open"}));
    EXPECT_TRUE(states.take_waiting(FileKey{kWd, "closed"}));
    // An unnamed temporary and a name never seen are not waiting.
    EXPECT_FALSE(states.take_waiting(FileKey{kWd, "#14"}));
    EXPECT_FALSE(states.take_waiting(FileKey{kWd, "never"}));
    // What take_waiting took no longer comes out of take_done.
    EXPECT_TRUE(states.take_done(zero + milliseconds(60'000), 0).empty());

    // A watch that ends takes what was known of its files with it.
    states.written(FileKey{kWd, "x"});
    states.closed(FileKey{kWd, "x"}, zero);
    states.written(FileKey{kOther, "y"});
    states.closed(FileKey{kOther, "y"}, zero);
    // Only kWd is forgotten. y stays and is reported as Modify, since it was written without a
    // created call.
    states.forget_watch(kWd);
    EXPECT_EQ(
        states.take_done(zero + milliseconds(60'000), 0),
        (std::vector<std::pair<FileKey, ChangeKind>>{{FileKey{kOther, "y"}, ChangeKind::Modify}}));
}

}  // namespace
}  // namespace dovrel::watcher::detail
