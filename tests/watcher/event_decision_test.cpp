// What each of the system's events comes to, as a table: events (a rename's halves paired) in,
// over watches and entries of the test's own; the actions the notifier is to carry out, and
// what is left to report once quiet, out. No kernel.

#include "watcher/event_decision.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace dovrel::watcher::detail {
namespace {

using Clock = std::chrono::steady_clock;
using Found = EntryStatus::Found;

// Watch descriptors given to the WatchTable in run: kW and kV as folders, the next three as file
// watches. kUnknown is never recorded, so events on it take the unknown-watch paths.
constexpr int kW = 1;         // the folder /w
constexpr int kV = 2;         // the folder /v
constexpr int kFile = 3;      // the file /f/a.txt, watched by itself
// Its events come through both its own watch and /w's, and the last case expects its own to give
// nothing.
constexpr int kInW = 4;       // the file /w/b.txt, watched by itself and in a watched folder
constexpr int kGoneFile = 5;  // the file /f/gone.txt, watched by itself, no longer there
constexpr int kUnknown = 9;   // a watch not in the tables

// What is on disk; anything else is missing.
const std::map<std::string, EntryStatus> kEntries = {
    {"/w/new", {Found::There, true, 1, 50}},      {"/w/link", {Found::There, false, 1, 51}},
    {"/w/second", {Found::There, true, 2, 52}},   {"/w/linked", {Found::There, true, 1, 77}},
    {"/w/#99", {Found::There, true, 1, 99}},      {"/w/#55", {Found::Unreadable}},
    {"/f/a.txt", {Found::There, true, 1, 60}},    {"/w/mail", {Found::There, true, 1, 80, 512}},
    {"/w/empty", {Found::There, true, 1, 81, 0}},
};

// Not events: the notifier settles the new files not settled yet, with nothing queued to read
// (kSettle) or with notifications still queued (kSettleQueued).
constexpr int kSettle = -2;
// Settling is run only on these two sentinels; for kSettleQueued the callback says notifications
// are still queued, so no new file may be settled.
constexpr int kSettleQueued = -3;

// Builds a RawEvent in field order: wd, mask, cookie, name. With the defaults there is no name and
// cookie 0, as for events about the watched object itself.
RawEvent event(int wd, std::uint32_t mask, std::string name = {}, std::uint32_t cookie = 0) {
    return RawEvent{wd, mask, cookie, std::move(name)};
}
// Both halves share cookie 7 and the same IN_ISDIR flag, and are wrapped together as Renamed, as
// they would be once paired.
Paired renamed(int from_wd, std::string from, int to_wd, std::string to,
               std::uint32_t is_folder = 0) {
    return Renamed{event(from_wd, IN_MOVED_FROM | is_folder, std::move(from), 7),
                   event(to_wd, IN_MOVED_TO | is_folder, std::move(to), 7)};
}
// A lone IN_MOVED_FROM wrapped as MovedOut: the half whose partner never came.
Paired moved_out(int wd, std::string name, std::uint32_t is_folder = 0) {
    return MovedOut{event(wd, IN_MOVED_FROM | is_folder, std::move(name), 7)};
}

// Any kind other than Create and Modify is shown as Remove.
std::string shown(ChangeKind kind) {
    return kind == ChangeKind::Create ? "Create" : kind == ChangeKind::Modify ? "Modify" : "Remove";
}

// Renders an action as the short text the tables expect, e.g. an Emit of Create for /w/sub becomes
// "Create /w/sub" and a DropWatch of 3 becomes "Drop 3".
std::string shown(const EventAction& action) {
    if (const auto* emit = std::get_if<Emit>(&action)) {
        std::string text = shown(emit->kind);
        for (const auto& path : emit->paths)
            text += " " + path;
        return text;
    }
    if (const auto* walk = std::get_if<WalkNewFolder>(&action))
        return "Walk " + walk->path;
    if (const auto* tree = std::get_if<RenameTree>(&action))
        return "RenameTree " + tree->from + " " + tree->to;
    if (const auto* tree = std::get_if<RemoveTree>(&action))
        return "RemoveTree " + tree->top;
    if (const auto* drop = std::get_if<DropWatch>(&action))
        return "Drop " + std::to_string(drop->wd);
    if (const auto* forget = std::get_if<ForgetWatch>(&action))
        return "Forget " + std::to_string(forget->wd);
    // An action matching none of the kinds tested above is shown as Recover.
    return "Recover";
}

struct Case {
    const char* name;
    std::vector<Paired> events;
    // "then" entries follow the actions and hold what FileStates still has pending at the end.
    std::vector<std::string> out;  // the actions in order, then "then ..." for what is left
};

// Runs one case on fresh tables: the two folder watches, the three file watches, FileStates, and a
// lookup answering from kEntries. Every event is stamped at the same moment, zero. Afterwards,
// everything still pending is drained an hour later and listed with a "then" prefix.
std::vector<std::string> run(const std::vector<Paired>& events) {
    WatchTable watches;
    // The out parameter record_folder fills in; these two folders replace nothing and it is not
    // checked.
    std::optional<int> replaced;
    (void)watches.record_folder(kW, "/w", replaced);
    (void)watches.record_folder(kV, "/v", replaced);
    // kInW's path lies inside the folder watched as kW, so the same file is watched twice.
    watches.record_file(kFile, "/f/a.txt", false);
    watches.record_file(kInW, "/w/b.txt", false);
    watches.record_file(kGoneFile, "/f/gone.txt", false);
    // The duration given to FileStates; since the final drain happens an hour after every event,
    // each pending entry is due then whatever this value is.
    FileStates files(std::chrono::milliseconds(1'000));
    const LookUpEntry look_up = [](const std::string& path) {
        const auto found = kEntries.find(path);
        return found == kEntries.end() ? EntryStatus{} : found->second;
    };
    // One fixed moment for every call, so timing never changes a result and cases can be compared
    // exactly.
    const Clock::time_point zero{};
    std::vector<std::string> out;
    for (const auto& paired : events) {
        const auto* raw = std::get_if<RawEvent>(&paired);
        // Only a plain RawEvent can carry a sentinel; Renamed and MovedOut pairs always go to
        // decide_event.
        if (raw != nullptr && (raw->wd == kSettle || raw->wd == kSettleQueued)) {
            // The callback passed to settle_fresh reports whether nothing waits to be read: true
            // for kSettle, false for kSettleQueued.
            const bool queued = raw->wd == kSettleQueued;
            for (const auto& action :
                 settle_fresh(watches, files, zero, look_up, [&] { return !queued; }))
                out.push_back(shown(action));
            continue;
        }
        for (const auto& action : decide_event(paired, watches, files, zero, look_up))
            out.push_back(shown(action));
    }
    // A time an hour on and a limit of UINT64_MAX take every pending entry. Keys are watch and
    // name: a folder watch's entry is shown as the joined path, a file watch's as the watch's own
    // path. Entries come out in key order, not event order: in the temporary-name case #55 is
    // listed before #99 though its event came second.
    for (const auto& [key, kind] : files.take_done(zero + std::chrono::hours(1), UINT64_MAX)) {
        const Watch* watch = watches.find(key.first);
        out.push_back("then " + shown(kind) + " " +
                      (watch->is_folder ? join(watch->path, key.second) : watch->path));
    }
    return out;
}

TEST(EventDecision, EachEventComesToItsActions) {
    // out lists the actions from decide_event and settle_fresh in the order they were returned,
    // then the "then" entries. An empty list means the events led to no action and left nothing
    // pending.
    for (const Case& c : std::vector<Case>{
             {"an overflow: recover", {event(-1, IN_Q_OVERFLOW)}, {"Recover"}},
             {"an event of a watch not known: nothing", {event(kUnknown, IN_CREATE, "x")}, {}},
             {"a watch the system ended: forgotten, a file's too",
              {event(kW, IN_IGNORED), event(kFile, IN_IGNORED)},
              {"Forget 1", "Forget 3"}},
             {"a folder's change to itself: nothing (its parent reports it)",
              {event(kW, IN_ATTRIB | IN_ISDIR)},
              {}},
             {"a new folder: Create at once, and walked",
              {event(kW, IN_CREATE | IN_ISDIR, "sub")},
              {"Create /w/sub", "Walk /w/sub"}},
             {"a new regular file: once quiet after its writer's close",
              {event(kW, IN_CREATE, "new"), event(kW, IN_MODIFY, "new"),
               event(kW, IN_CLOSE_WRITE, "new")},
              {"then Create /w/new"}},
             {"a new regular file never closed: nothing",
              {event(kW, IN_CREATE, "new"), event(kW, IN_MODIFY, "new")},
              {}},
             {"a new file deleted before it was reported: nothing",
              {event(kW, IN_CREATE, "new"), event(kW, IN_CLOSE_WRITE, "new"),
               event(kW, IN_DELETE, "new")},
              {}},
             {"a new link, a second name: complete as they appear",
              {event(kW, IN_CREATE, "link"), event(kW, IN_CREATE, "second")},
              {"Create /w/link", "Create /w/second"}},
             {"a new entry gone before it was looked at: waits as a new file",
              {event(kW, IN_CREATE, "gone"), event(kW, IN_DELETE, "gone")},
              {}},
             {"a new file with one name and contents, no open of it read: whole when settled",
              {event(kW, IN_CREATE, "mail"), event(kSettle, 0)},
              {"Create /w/mail"}},
             {"not settled while notifications wait to be read (a writer's open among them)",
              {event(kW, IN_CREATE, "mail"), event(kSettleQueued, 0)},
              {}},
             {"an empty new file, no open of it read: once quiet",
              {event(kW, IN_CREATE, "empty"), event(kSettle, 0)},
              {"then Create /w/empty"}},
             {"a new file gone when it is settled: once quiet (its removal ends it)",
              {event(kW, IN_CREATE, "gone"), event(kSettle, 0), event(kW, IN_DELETE, "gone")},
              {}},
             {"a new file its writer opened: not settled, waits for the writer's close",
              {event(kW, IN_CREATE, "mail"), event(kW, IN_OPEN, "mail"), event(kSettle, 0)},
              {}},
             {"... and once closed: once quiet",
              {event(kW, IN_CREATE, "mail"), event(kW, IN_OPEN, "mail"), event(kSettle, 0),
               event(kW, IN_CLOSE_WRITE, "mail")},
              {"then Create /w/mail"}},
             {"a new file a reader opened before it was settled: once quiet after that close",
              {event(kW, IN_CREATE, "mail"), event(kW, IN_OPEN, "mail"),
               event(kW, IN_CLOSE_NOWRITE, "mail"), event(kSettle, 0)},
              {"then Create /w/mail"}},
             {"a file at rest opened and read: nothing",
              {event(kW, IN_OPEN, "a"), event(kW, IN_CLOSE_NOWRITE, "a")},
              {}},
             {"a folder opened and listed: nothing",
              {event(kW, IN_CREATE | IN_ISDIR, "sub"), event(kW, IN_OPEN | IN_ISDIR, "sub"),
               event(kW, IN_CLOSE_NOWRITE | IN_ISDIR, "sub")},
              {"Create /w/sub", "Walk /w/sub"}},
             {"an unnamed temporary given its attributes, then linked in: Create at once",
              {event(kW, IN_ATTRIB, "#77"), event(kW, IN_CREATE, "linked")},
              {"Create /w/linked"}},
             {"an unnamed temporary closed before it was linked in: a new file",
              {event(kW, IN_ATTRIB, "#77"), event(kW, IN_CLOSE_WRITE, "#77"),
               event(kW, IN_CREATE, "linked"), event(kW, IN_CLOSE_WRITE, "linked")},
              {"then Create /w/linked"}},
             {"a file named like a temporary, or one not looked at, is a file",
              {event(kW, IN_ATTRIB, "#99"), event(kW, IN_ATTRIB, "#55")},
              {"then Modify /w/#55", "then Modify /w/#99"}},
             {"moved in: Create at once; a folder is walked too",
              {event(kW, IN_MOVED_TO, "a"), event(kW, IN_MOVED_TO | IN_ISDIR, "d")},
              {"Create /w/a", "Create /w/d", "Walk /w/d"}},
             {"moved in over a file being written: that write is forgotten",
              {event(kW, IN_CREATE, "new"), event(kW, IN_MOVED_TO, "new"),
               event(kW, IN_CLOSE_WRITE, "new")},
              {"Create /w/new"}},
             {"deleted, not known: Remove (it may have been reported before)",
              {event(kW, IN_DELETE, "old")},
              {"Remove /w/old"}},
             {"a later write, then its close: Modify once quiet",
              {event(kW, IN_MODIFY, "a"), event(kW, IN_CLOSE_WRITE, "a")},
              {"then Modify /w/a"}},
             {"attributes only: Modify once quiet",
              {event(kW, IN_ATTRIB, "a")},
              {"then Modify /w/a"}},
             {"renamed within one folder: Modify for the new name at once, the old once quiet",
              {renamed(kW, "a", kW, "b")},
              {"Modify /w/b", "then Modify /w/a"}},
             {"the old version moved aside and a new one written under its name: the new one "
              "once quiet, the old name not on its own",
              {renamed(kW, "notes", kW, "notes~"), event(kW, IN_CREATE, "notes"),
               event(kW, IN_OPEN, "notes"), event(kW, IN_MODIFY, "notes"),
               event(kW, IN_CLOSE_WRITE, "notes")},
              {"Modify /w/notes~", "then Create /w/notes"}},
             {"moved between two watched folders: Remove, then Create",
              {renamed(kW, "a", kV, "b")},
              {"Remove /w/a", "Create /v/b"}},
             {"a folder renamed: its watches follow, then as renamed",
              {renamed(kW, "d", kW, "e", IN_ISDIR)},
              {"RenameTree /w/d /w/e", "Modify /w/e", "then Modify /w/d"}},
             {"a new file renamed once closed: Create for its new name at once",
              {event(kW, IN_CREATE, "new"), event(kW, IN_CLOSE_WRITE, "new"),
               renamed(kW, "new", kW, "done")},
              {"Create /w/done"}},
             {"a new file renamed while open: under its new name once quiet",
              {event(kW, IN_CREATE, "new"), event(kW, IN_MODIFY, "new"),
               renamed(kW, "new", kW, "done"), event(kW, IN_CLOSE_WRITE, "done")},
              {"then Create /w/done"}},
             {"renamed in from outside the watched folders: as moved in",
              {renamed(kUnknown, "a", kW, "a"), renamed(kUnknown, "d", kW, "d", IN_ISDIR)},
              {"Create /w/a", "Create /w/d", "Walk /w/d"}},
             {"renamed out of the watched folders: as moved out",
              {renamed(kW, "a", kUnknown, "a"), renamed(kW, "d", kUnknown, "d", IN_ISDIR)},
              {"Remove /w/a", "Remove /w/d", "RemoveTree /w/d"}},
             {"renamed between two watches neither known: nothing",
              {renamed(kUnknown, "a", kUnknown, "b")},
              {}},
             {"moved out: Remove; a folder's watches end",
              {moved_out(kW, "a"), moved_out(kW, "d", IN_ISDIR)},
              {"Remove /w/a", "Remove /w/d", "RemoveTree /w/d"}},
             {"moved out before it was reported: nothing",
              {event(kW, IN_CREATE, "new"), moved_out(kW, "new")},
              {}},
             {"moved out of a watch not known: nothing", {moved_out(kUnknown, "a")}, {}},
             {"a file watched by itself removed or moved: Remove, and its watch ends",
              {event(kFile, IN_DELETE_SELF), event(kFile, IN_MOVE_SELF)},
              {"Remove /f/a.txt", "Drop 3", "Remove /f/a.txt", "Drop 3"}},
             {"a file watched by itself written and closed: Modify once quiet",
              {event(kFile, IN_MODIFY), event(kFile, IN_CLOSE_WRITE)},
              {"then Modify /f/a.txt"}},
             {"a file watched by itself written, then removed: Remove, nothing later",
              {event(kFile, IN_MODIFY), event(kFile, IN_CLOSE_WRITE), event(kFile, IN_ATTRIB),
               event(kFile, IN_DELETE_SELF)},
              {"Remove /f/a.txt", "Drop 3"}},
             {"a file watched by itself whose attributes changed: Modify once quiet",
              {event(kFile, IN_ATTRIB)},
              {"then Modify /f/a.txt"}},
             {"a file watched by itself no longer there: its attributes are part of its removal",
              {event(kGoneFile, IN_ATTRIB)},
              {}},
             {"a file watched by itself in a watched folder: its folder reports it",
              {event(kInW, IN_MODIFY), event(kInW, IN_CLOSE_WRITE), event(kInW, IN_DELETE_SELF)},
              {}},
         }) {
        // The case name is printed on failure, since every case runs through this one line.
        EXPECT_EQ(run(c.events), c.out) << c.name;
    }
}

// The one check against the real filesystem: look_up_entry on a made-up path and on a real
// directory.
TEST(EventDecision, TheSystemsLookupTellsWhatIsThere) {
    const auto here = ::testing::TempDir() + "event_decision_lookup";
    // Clears anything left from an earlier run so the directory starts empty and create_directory
    // makes it afresh.
    std::filesystem::remove_all(here);
    std::filesystem::create_directory(here);
    // A path that does not exist is reported as Missing.
    EXPECT_EQ(look_up_entry(here + "/none").found, Found::Missing);
    const auto folder = look_up_entry(here);
    EXPECT_EQ(folder.found, Found::There);
    // A directory is There but not regular, the same as the /w/link entry in kEntries.
    EXPECT_FALSE(folder.regular);
    // Removes the directory so no later run finds it.
    std::filesystem::remove_all(here);
}

}  // namespace
}  // namespace dovrel::watcher::detail
