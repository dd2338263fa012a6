#pragma once
// What one step of a walk does with what it meets: whether it is still wanted, what a refusal
// of its folder's watch comes to, and, once the folder is watched and listed, the sub-folders
// to walk and the entries to report as found. Not for use outside the watcher module.
//
// Pure code: the notifier sets the watch, lists the folder and hands in what came of it; it
// gets back what to do, and does it (only the notifier reports, watches and queues). The
// decision of a listing keeps FileStates up to date itself, as the rules of a file found
// after lost changes are that piece's.
//
// Threading contract: none of its own; the notifier calls it under its one lock.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "watcher/file_states.hpp"
#include "watcher/folder_walk.hpp"
#include "watcher/reported.hpp"
#include "watcher/root_keeper.hpp"
#include "watcher/watch_error.hpp"
#include "watcher/watch_table.hpp"

namespace dovrel::watcher::detail {

// The error a refused watch of `path` gives its caller, by the system's error number.
[[nodiscard]] WatchError watch_refused(int code, const std::filesystem::path& path);

// False when the step's root was unwatched, or went, since it was queued (or, for a folder
// below a root, when no root that is there holds it any more).
[[nodiscard]] bool still_wanted(const WalkStep& step, const RootKeeper& roots);

// What a refused watch of the step's folder comes to.
struct FailWalk {  // the walk's caller gets the error, and the rest of the walk is dropped
    WatchError error;
};
struct ReportRefusal {  // no caller waits: the error is reported
    WatchError error;
};
struct RootWentUnseen {};  // the root's own folder is gone: it is waited for
struct WarnOnce {          // passed over with a warning
    std::string path;
    int code = 0;
};
struct PassOver {};  // gone again, or replaced by a file: needs no watch
using Refusal = std::variant<FailWalk, ReportRefusal, RootWentUnseen, WarnOnce, PassOver>;

[[nodiscard]] Refusal refusal(const WalkStep& step, int code);

// What is listed once the step's folder is watched: `contents` says how what it holds is
// reported; `rename_from_known`: the folder was watched already under another name (it may
// have been renamed unseen), and that tree is first moved to the step's folder.
struct Listing {
    WalkMode contents = WalkMode::Quiet;
    bool rename_from_known = false;
};
// `recorded`: the watch is new to the tables; else it is known under `known`. None: the
// folder is not listed (what is below a folder watched already is known).
[[nodiscard]] std::optional<Listing> listing_of(const WalkStep& step, bool recorded,
                                                const std::string& known);

// What a listing of the step's folder (watch `wd`) comes to.
struct Listed {
    std::vector<WalkStep> steps;                      // its sub-folders, in the order listed
    std::vector<std::pair<std::string, bool>> found;  // names to report as found, is a folder
};
[[nodiscard]] Listed decide_listing(const WalkStep& step, int wd, WalkMode contents,
                                    const std::vector<FolderEntry>& entries,
                                    const WatchTable& watches, FileStates& files,
                                    const Reported& reported);

}  // namespace dovrel::watcher::detail
