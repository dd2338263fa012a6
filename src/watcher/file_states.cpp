/*
 * Keeps one State per file key in files_, with two indexes beside it: due_ holds every Quiet file
 * ordered by the end of its quiet time, and fresh_ holds every Fresh one. Each step method reads
 * the current state with find, picks the next state and writes it through set, which with take
 * keeps the indexes in step. take_unnamed and forget_watch erase from files_ directly; the first
 * only erases Unnamed states, which neither index holds. take_done drains due_ from its earliest
 * end, and next_done gives that end for the notifier's wait.
 */
#include "watcher/file_states.hpp"

namespace dovrel::watcher::detail {

void FileStates::set(const FileKey& key, State state) {
    // Clearing the old state first means a stale due_ entry, keyed by the old quiet_until, or a
    // stale fresh_ entry never lingers.
    take(key);
    if (state.pending == Pending::Quiet)
        due_.emplace(state.quiet_until, key);
    if (state.pending == Pending::Fresh)
        fresh_.insert(key);
    files_.insert_or_assign(key, state);
}

std::optional<FileStates::State> FileStates::take(const FileKey& key) {
    const auto found = files_.find(key);
    if (found == files_.end())
        return std::nullopt;
    const State state = found->second;
    // due_ is keyed by time and then key, so the erase needs the quiet_until the state was stored
    // with.
    if (state.pending == Pending::Quiet)
        due_.erase({state.quiet_until, key});
    if (state.pending == Pending::Fresh)
        fresh_.erase(key);
    files_.erase(found);
    return state;
}

FileStates::State FileStates::quiet_from(const State& state, Clock::time_point now) const {
    // Keeps kind and settles_at, restarts the quiet time and leaves awaits_opener false: with now
    // at 10.0 s and the default 1000 ms, quiet_until is 11.0 s.
    return State{Pending::Quiet, state.kind, state.settles_at, now + quiet_};
}

const FileStates::State* FileStates::find(const FileKey& key) const {
    const auto found = files_.find(key);
    return found == files_.end() ? nullptr : &found->second;
}

void FileStates::created(const FileKey& key) {
    set(key, State{Pending::Fresh, ChangeKind::Create});
}

void FileStates::arrived(const FileKey& key) {
    take(key);
}

void FileStates::opened(const FileKey& key) {
    // A new file opened before its writer is known: by the writer that made it, whose close
    // it waits for, or by a reader, whose close ends the wait as well. Once a writer's close
    // was seen, an open (a reader's, most likely) changes nothing.
    const State* state = find(key);
    // The new State is built from *state before set erases the entry that state points into.
    if (state != nullptr && (state->pending == Pending::Fresh ||
                             (state->pending == Pending::Quiet && state->awaits_opener)))
        set(key, State{Pending::Opened, state->kind, state->settles_at});
}

void FileStates::written(const FileKey& key) {
    const State* state = find(key);
    // A write to an unknown file is a change to a file reported before, and it waits for its
    // close.
    if (state == nullptr)
        set(key, State{Pending::Open, ChangeKind::Modify});
    else if (state->pending != Pending::Open && state->pending != Pending::Unnamed)
        set(key, State{Pending::Open, state->kind, state->settles_at});
}

void FileStates::attributes(const FileKey& key, Clock::time_point now) {
    const State* state = find(key);
    // An unknown file starts a Modify quiet time and a Quiet one restarts it; Open, Fresh, Opened,
    // Companion and Unnamed states wait for their own steps.
    if (state == nullptr)
        set(key, quiet_from(State{Pending::Quiet, ChangeKind::Modify}, now));
    else if (state->pending == Pending::Quiet)
        set(key, quiet_from(*state, now));
}

void FileStates::closed(const FileKey& key, Clock::time_point now, bool wrote) {
    const State* state = find(key);
    if (state == nullptr)
        return;
    // For example, an Open file closed at 5 s becomes Quiet until 6 s. Without wrote, only an
    // Opened file, whose opener wrote nothing, turns Quiet.
    const bool ends_wait =
        wrote ? (state->pending != Pending::Unnamed && state->pending != Pending::Companion)
              : state->pending == Pending::Opened;
    if (ends_wait)
        set(key, quiet_from(*state, now));
}

bool FileStates::removed(const FileKey& key) {
    const auto state = take(key);
    // An unknown file has nothing pending and counts as reported; one still Create was never
    // reported.
    return !state || state->kind == ChangeKind::Modify;
}

RenameReport FileStates::renamed(const FileKey& from, const FileKey& to, Clock::time_point now) {
    const auto state = take(from);
    take(to);  // whatever the rename replaced
    // Still open for writing (or not settled yet), it is reported under its new name once
    // quiet; otherwise a rename ends a write (a file written under a temporary name and
    // renamed when whole).
    if (state && (state->pending == Pending::Open || state->pending == Pending::Opened ||
                  state->pending == Pending::Fresh)) {
        set(to, *state);
        // A pending new file moves to its new name; a pending Modify moves too, but falls through
        // to AsRenamed.
        if (state->kind == ChangeKind::Create)
            return RenameReport::Later;
    }
    // Any state left here with kind Create (Quiet, Companion or Unnamed) is dropped, and the new
    // name is reported at once.
    if (state && state->kind == ChangeKind::Create)
        return RenameReport::AsCreated;
    // The old name is reported once quiet: an editor that moves the old version aside writes
    // the new one under it at once, and that new file is reported instead, once whole.
    if (from.first == to.first)
        set(from, quiet_from(State{Pending::Quiet, ChangeKind::Modify}, now));
    return RenameReport::AsRenamed;
}

void FileStates::found(const FileKey& key, bool is_folder, std::uint64_t settles_at,
                       Clock::time_point now) {
    // A walk never overrides a step already seen for the key.
    if (files_.contains(key))
        return;
    set(key, State{Pending::Quiet, ChangeKind::Create, settles_at, is_folder ? now : now + quiet_});
}

std::vector<FileKey> FileStates::fresh() const {
    return {fresh_.begin(), fresh_.end()};
}

void FileStates::appeared_whole(const FileKey& key) {
    take(key);
}

void FileStates::settled_quiet(const FileKey& key, Clock::time_point now) {
    const State* state = find(key);
    if (state == nullptr || state->pending != Pending::Fresh)
        return;
    State quiet = quiet_from(*state, now);
    // awaits_opener lets opened() still turn this Quiet file Opened.
    quiet.awaits_opener = true;
    set(key, quiet);
}

void FileStates::await_companion(const FileKey& key, ChangeKind kind) {
    set(key, State{Pending::Companion, kind});
}

void FileStates::companion_gone(const FileKey& key, Clock::time_point now) {
    const State* state = find(key);
    if (state != nullptr && state->pending == Pending::Companion)
        set(key, quiet_from(*state, now));
}

bool FileStates::holds(const FileKey& key) const {
    const State* state = find(key);
    return state != nullptr && state->pending != Pending::Unnamed;
}

void FileStates::unnamed(const FileKey& key, bool closed) {
    // Otherwise only an unknown key is marked, so a file known under that name keeps its state.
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
    // take rather than a direct erase, because a waiting state may sit in due_ or fresh_.
    take(key);
    return true;
}

void FileStates::look_again(const FileKey& key, bool changed, std::uint64_t settles_at,
                            Clock::time_point now) {
    // take_waiting runs first so the state is gone before found, which skips any key it knows.
    if (take_waiting(key) || changed)
        found(key, false, settles_at, now);
}

void FileStates::forget_watch(int wd) {
    // Keys order by watch and then by name, and the empty name sorts first, so lower_bound reaches
    // the watch's first key.
    const auto first = files_.lower_bound(FileKey{wd, {}});
    auto last = first;
    while (last != files_.end() && last->first.first == wd) {
        if (last->second.pending == Pending::Quiet)
            due_.erase({last->second.quiet_until, last->first});
        fresh_.erase(last->first);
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
        // due_ is in time order, so the first entry not yet due ends the scan.
        if (due > now)
            break;
        // at() relies on every key in due_ also being in files_.
        const State state = files_.at(key);
        // A due file still waiting for bytes holds back the rest: with bytes_read 500 and a first
        // settles_at of 800, nothing is returned.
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
