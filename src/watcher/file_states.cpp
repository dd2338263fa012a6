#include "watcher/file_states.hpp"

namespace dovrel::watcher::detail {

void FileStates::set(const FileKey& key, State state) {
    take(key);
    if (state.pending == Pending::Quiet)
        due_.emplace(state.quiet_until, key);
    files_.insert_or_assign(key, state);
}

std::optional<FileStates::State> FileStates::take(const FileKey& key) {
    const auto found = files_.find(key);
    if (found == files_.end())
        return std::nullopt;
    const State state = found->second;
    if (state.pending == Pending::Quiet)
        due_.erase({state.quiet_until, key});
    files_.erase(found);
    return state;
}

FileStates::State FileStates::quiet_from(const State& state, Clock::time_point now) const {
    return State{Pending::Quiet, state.kind, state.settles_at, now + quiet_};
}

void FileStates::created(const FileKey& key) {
    set(key, State{Pending::Open, ChangeKind::Create});
}

void FileStates::arrived(const FileKey& key) {
    take(key);
}

void FileStates::written(const FileKey& key) {
    const auto found = files_.find(key);
    if (found == files_.end())
        set(key, State{Pending::Open, ChangeKind::Modify});
    else if (found->second.pending == Pending::Quiet)
        set(key, State{Pending::Open, found->second.kind});
}

void FileStates::attributes(const FileKey& key, Clock::time_point now) {
    const auto found = files_.find(key);
    if (found == files_.end())
        set(key, quiet_from(State{Pending::Quiet, ChangeKind::Modify}, now));
    else if (found->second.pending == Pending::Quiet)
        set(key, quiet_from(found->second, now));
}

void FileStates::closed(const FileKey& key, Clock::time_point now) {
    const auto found = files_.find(key);
    if (found != files_.end() && found->second.pending != Pending::Unnamed)
        set(key, quiet_from(found->second, now));
}

bool FileStates::removed(const FileKey& key) {
    const auto state = take(key);
    return !state || state->kind == ChangeKind::Modify;
}

RenameReport FileStates::renamed(const FileKey& from, const FileKey& to) {
    const auto state = take(from);
    take(to);  // whatever the rename replaced
    // Still open for writing, it is reported under its new name once quiet; otherwise a rename
    // ends a write (a file written under a temporary name and renamed when whole).
    if (state && state->pending == Pending::Open) {
        set(to, *state);
        if (state->kind == ChangeKind::Create)
            return RenameReport::Later;
    }
    return state && state->kind == ChangeKind::Create ? RenameReport::AsCreated
                                                      : RenameReport::AsRenamed;
}

void FileStates::found(const FileKey& key, bool is_folder, std::uint64_t settles_at,
                       Clock::time_point now) {
    if (files_.contains(key))
        return;
    set(key, State{Pending::Quiet, ChangeKind::Create, settles_at, is_folder ? now : now + quiet_});
}

void FileStates::unnamed(const FileKey& key, bool closed) {
    if (closed)
        (void)take_unnamed(key);
    else if (!files_.contains(key))
        set(key, State{Pending::Unnamed, ChangeKind::Create});
}

bool FileStates::take_unnamed(const FileKey& key) {
    const auto found = files_.find(key);
    if (found == files_.end() || found->second.pending != Pending::Unnamed)
        return false;
    files_.erase(found);
    return true;
}

bool FileStates::take_waiting(const FileKey& key) {
    const auto found = files_.find(key);
    if (found == files_.end() || found->second.pending == Pending::Unnamed)
        return false;
    take(key);
    return true;
}

void FileStates::forget_watch(int wd) {
    const auto first = files_.lower_bound(FileKey{wd, {}});
    auto last = first;
    while (last != files_.end() && last->first.first == wd) {
        if (last->second.pending == Pending::Quiet)
            due_.erase({last->second.quiet_until, last->first});
        ++last;
    }
    files_.erase(first, last);
}

void FileStates::forget(const FileKey& key) {
    take(key);
}

std::vector<std::pair<FileKey, ChangeKind>> FileStates::take_done(Clock::time_point now,
                                                                  std::uint64_t bytes_read) {
    std::vector<std::pair<FileKey, ChangeKind>> done;
    while (!due_.empty()) {
        const auto [due, key] = *due_.begin();
        if (due > now)
            break;
        const State state = files_.at(key);
        if (state.settles_at > bytes_read)
            break;
        take(key);
        done.emplace_back(key, state.kind);
    }
    return done;
}

std::optional<FileStates::Clock::time_point> FileStates::next_done() const {
    if (due_.empty())
        return std::nullopt;
    return due_.begin()->first;
}

}  // namespace dovrel::watcher::detail
