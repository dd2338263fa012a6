#include "watcher/walk_step.hpp"

#include <cerrno>

#include "util/os_error.hpp"

namespace dovrel::watcher::detail {

WatchError watch_refused(int code, const std::filesystem::path& path) {
    switch (code) {
        case EACCES:
        case EPERM:
            return WatchError{WatchErrorKind::PathNotFound, {}, {path}};
        case ENOSPC:
            return WatchError{WatchErrorKind::MaxFilesWatch, {}, {path}};
        case ENOENT:
        case ENOTDIR:
            return WatchError{WatchErrorKind::Generic, std::string(kNeitherFileNorFolder), {path}};
        default:
            return WatchError{WatchErrorKind::Io, util::os_error_text(code), {path}};
    }
}

bool still_wanted(const WalkStep& step, const RootKeeper& roots) {
    if (!step.top)
        return roots.covered(step.folder);
    const auto root = roots.roots().find(step.root);
    return root != roots.roots().end() && root->second.generation == step.generation &&
           !root->second.gone;
}

Refusal refusal(const WalkStep& step, int code) {
    if (step.top && step.job)
        return FailWalk{watch_refused(code, step.folder)};
    if (code == ENOSPC) {
        if (step.job)
            return FailWalk{watch_refused(code, step.folder)};
        return ReportRefusal{watch_refused(code, step.folder)};
    }
    if (code == ENOENT || code == ENOTDIR) {
        // A folder that is gone again (or was replaced by a file) needs no watch; a root
        // that went unseen is waited for.
        if (step.top)
            return RootWentUnseen{};
        return PassOver{};
    }
    return WarnOnce{step.folder, code};
}

std::optional<Listing> listing_of(const WalkStep& step, bool recorded, const std::string& known) {
    if (recorded) {
        // Not watched before: after lost changes, all it holds is new here.
        return Listing{step.mode == WalkMode::Recover ? WalkMode::Found : step.mode};
    }
    // Watched already: what is below it is known, unless changes were lost, when it may have
    // been renamed unseen and may hold folders not watched yet. (A root's own folder may be a
    // link, or a folder known by another name.)
    if (step.mode != WalkMode::Recover)
        return std::nullopt;
    return Listing{step.mode, known != step.folder && !step.top};
}

Listed decide_listing(const WalkStep& step, int wd, WalkMode contents,
                      const std::vector<FolderEntry>& entries, const WatchTable& watches,
                      FileStates& files, const Reported& reported) {
    const WalkMode below = contents == WalkMode::Found ? WalkMode::Found : step.mode;
    Listed listed;
    for (const auto& [name, is_folder, changed_at] : entries) {
        const std::string path = join(step.folder, name);
        if (is_folder)
            listed.steps.push_back(WalkStep{path, below, {}, false, 0, step.job, step.since});
        if (contents == WalkMode::Quiet)
            continue;
        if (contents == WalkMode::Recover) {
            // Of the folders seen already: sub-folders not watched yet, and files changed
            // since the lost changes or left waiting for a notification that may have been
            // lost.
            if (is_folder) {
                if (watches.contains(path))
                    continue;
                listed.found.emplace_back(name, true);
                continue;
            }
            const bool was_waiting = files.take_waiting(FileKey{wd, name});
            const bool changed = changed_at && *changed_at >= *step.since &&
                                 !reported.reported_after(path, *changed_at);
            if (!was_waiting && !changed)
                continue;
        } else if (step.since && !is_folder && changed_at &&
                   reported.reported_after(path, *changed_at)) {
            continue;  // reported already, under this name, since its last change
        }
        listed.found.emplace_back(name, is_folder);
    }
    return listed;
}

}  // namespace dovrel::watcher::detail
