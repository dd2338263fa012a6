// The change notifier over inotify: one watch per folder, sub-folders watched as they appear.
//
// The notifier is the thread, the lock, watch/unwatch and the test seam, and the one that
// sets and ends watches (through inotify_instance, the one caller of inotify), reports and
// queues. What it keeps between events, and what an event, a step of a walk or a root's
// coming and going comes to, lives in pieces (HACKING.md names them), each of which returns
// its decision and reports nothing; the notifier carries each out in the order given. All of
// them are guarded by the one mutex, taken by the reading thread for each buffer it handles
// and by watch/unwatch.
//
// Folders are walked by the reading thread alone, one folder per step (see WalkStep), with a
// read of the system's queue between steps: however large a tree being added, the queue is
// drained while it is walked, and every change to the tables happens on that one thread.
// watch() queues its root's walk and waits until the walk is done.

#include <sys/inotify.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "util/os_error.hpp"
#include "util/quoted.hpp"
#include "util/unique_fd.hpp"
#include "watcher/download_companion.hpp"
#include "watcher/event_decision.hpp"
#include "watcher/file_states.hpp"
#include "watcher/folder_walk.hpp"
#include "watcher/inotify_events.hpp"
#include "watcher/inotify_instance.hpp"
#include "watcher/notifier.hpp"
#include "watcher/read_sync.hpp"
#include "watcher/reading_seams.hpp"
#include "watcher/recovery.hpp"
#include "watcher/reported.hpp"
#include "watcher/result_batch.hpp"
#include "watcher/root_keeper.hpp"
#include "watcher/wait_timeout.hpp"
#include "watcher/walk_step.hpp"
#include "watcher/watch_table.hpp"

namespace dovrel::watcher::detail {
namespace {

using Clock = std::chrono::steady_clock;
using WallClock = std::chrono::system_clock;  // the clock of the files' status-change times

// One turn of the reading thread walks folders for at most this long before it reads again.
constexpr auto kWalkTurn = std::chrono::milliseconds(2);

// What a walk asked for after the reading thread has ended fails with.
constexpr const char* kReaderEnded = "Error sending to internal channel";

}  // namespace

class Notifier {
  public:
    Notifier(InotifyInstance inotify, std::shared_ptr<ReportQueue> reports)
        : inotify_(std::move(inotify)), results_(std::move(reports)) {}
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    ~Notifier() {
        if (thread_.joinable()) {
            stopping_ = true;
            gate_.stop();
            inotify_.wake();
            thread_.join();
        }
        results_.close();
    }

    // Throws std::system_error when the thread cannot be started.
    void start() {
        thread_ = std::jthread([this] { run(); });
    }

    [[nodiscard]] std::expected<void, WatchError> watch(const std::filesystem::path& given) {
        const std::string root = root_spelling(given.native());
        const auto is_folder = root_kind(root);
        if (!is_folder)
            return std::unexpected(
                WatchError{WatchErrorKind::Generic, std::string(kNeitherFileNorFolder), {given}});

        std::unique_lock lock(mutex_);
        // A root is watched once however often it is asked for, so one unwatch always stops
        // it: a folder resumed twice and paused once must not go on being processed.
        if (roots_.holds(root))
            return {};
        if (reader_ended_)
            return std::unexpected(WatchError{WatchErrorKind::Generic, kReaderEnded, {given}});
        if (!*is_folder) {
            const auto wd = inotify_.add_watch(root, kFileMask);
            if (!wd)
                return std::unexpected(watch_refused(wd.error(), given));
            watches_.record_file(*wd, root, false);
            roots_.add(root, false, *wd);
            return {};
        }
        (void)roots_.add(root, true);
        auto job = std::make_shared<WalkJob>();
        WalkStep top = roots_.top_step(root, WalkMode::Quiet);
        top.job = job;
        queue_step(std::move(top));
        inotify_.wake();
        walked_.wait(lock, [&] { return job->done; });
        if (job->failed) {
            release_root(root);
            hand_on_results();
            job->failed->paths = {given};
            return std::unexpected(std::move(*job->failed));
        }
        return {};
    }

    [[nodiscard]] std::expected<void, WatchError> unwatch(const std::filesystem::path& given) {
        const std::string root = root_spelling(given.native());
        const std::lock_guard lock(mutex_);
        if (roots_.holds(root))
            release_root(root);
        hand_on_results();
        return {};
    }

    // See notifier_holds.
    [[nodiscard]] bool holds(const std::filesystem::path& given) {
        const std::string path = root_spelling(given.lexically_normal().native());
        std::unique_lock lock(mutex_);
        const std::uint64_t ticket = sync_.ask();
        inotify_.wake();
        read_up_to_.wait(lock, [&] { return sync_.done(ticket) || reader_ended_; });
        const auto key = key_of(watches_, path);
        return key && files_.holds(*key);
    }

    // The test seams, answered by the reading thread between two reads.
    friend void notifier_lose_changes(Notifier& notifier, bool losing);
    friend void notifier_gate_reads(Notifier& notifier, std::optional<std::size_t> reads);

  private:
    // ---- the reading thread ----

    void run() {
        read_until_stopped();
        // Whoever still waits for the thread is answered: nothing more will be walked.
        const std::lock_guard lock(mutex_);
        hand_on_results();
        reader_ended_ = true;
        read_up_to_.notify_all();
        if (walk_.fail_all(WatchError{WatchErrorKind::Generic, kReaderEnded, {}}))
            walked_.notify_all();
        loss_.stop();
        gate_.stop();
    }

    void read_until_stopped() {
        std::vector<char> buffer(kBufferSize);
        // A file system that comes or goes may bring back a root on one that was unmounted.
        const util::UniqueFd mounts = open_mount_table();
        while (gate_.pass()) {
            const auto woken = inotify_.wait(poll_timeout(), mounts);
            if (!woken) {
                if (woken.error() == EINTR)
                    continue;
                const std::lock_guard lock(mutex_);
                report(WatchError{WatchErrorKind::Io, util::os_error_text(woken.error()), {}});
                return;
            }
            if (woken->signalled && stopping_)
                return;
            answer_loss_request(buffer);
            {
                // Between two reads: the queue's size leaves out no read under way.
                const std::lock_guard lock(mutex_);
                sync_.begin(bytes_read_, inotify_.queued_bytes());
            }
            const auto read = read_changes(buffer);
            if (read == Read::Failed)
                return;
            if (read == Read::Some)
                gate_.took();
            const std::lock_guard lock(mutex_);
            if (woken->mounts_changed)
                follow_mounts();
            if (read == Read::Nothing) {
                if (auto out = pairing_.expire(Clock::now()))
                    handle(Paired{std::move(*out)});
            }
            carry_out_all(settle_fresh(watches_, files_, Clock::now(), look_up_entry,
                                       [this] { return inotify_.queued_bytes() == 0; }));
            report_quiet();
            if (sync_.finish(bytes_read_))
                read_up_to_.notify_all();
            walk_for_a_turn();
            if (const auto since = recovery_.second_look(walk_.recovering(), bytes_read_))
                carry_out_all(roots_.recover(*since, reported_));
            hand_on_results();
        }
    }

    int poll_timeout() {
        const std::lock_guard lock(mutex_);
        if (!walk_.empty() || loss_.pending())
            return 0;
        const Upcoming upcoming{.half_expires = pairing_.due(),
                                .next_done = files_.next_done(),
                                .forget = drains_count() ? reported_.forget_due() : std::nullopt};
        return wait_timeout_ms(upcoming, Clock::now(), WallClock::now());
    }

    enum class Read { Nothing, Some, Failed };

    // One read of the system's queue, handled at once (or dropped while changes are lost).
    Read read_changes(std::vector<char>& buffer) {
        const auto before = WallClock::now();
        const auto batch = inotify_.read(buffer);
        if (!batch) {
            const int failed = batch.error();
            if (failed == EAGAIN) {
                const std::lock_guard lock(mutex_);
                if (drains_count())
                    reported_.drained(before);
            }
            if (failed == EAGAIN || failed == EINTR)
                return Read::Nothing;
            const std::lock_guard lock(mutex_);
            report(WatchError{WatchErrorKind::Io, util::os_error_text(failed), {}});
            return Read::Failed;
        }
        const std::lock_guard lock(mutex_);
        if (losing_) {
            bytes_read_ += batch->bytes;
            return Read::Some;
        }
        noticed_ = Clock::now();
        report_quiet();  // what was due before these changes is reported before them
        bytes_read_ += batch->bytes;
        for (const auto& event : batch->events)
            dispatch(event);
        // An overflow in this buffer is recovered from the moment before it, so this moment
        // counts only from now on (and not while that recovery is under way).
        if (batch->emptied && drains_count())
            reported_.drained(before);
        report_quiet();
        hand_on_results();
        return Read::Some;
    }

    // Whether the queue seen empty counts: not while changes are lost or a recovery asks
    // about the past (Recovery).
    bool drains_count() const { return !losing_ && !recovery_.under_way(); }

    // The test seam's requests: changes queued before a Begin are handled as usual, those
    // queued until the End are dropped, and the End is taken as the notice of an overflow.
    void answer_loss_request(std::vector<char>& buffer) {
        const auto request = loss_.pending();
        if (!request)
            return;
        while (read_changes(buffer) == Read::Some) {
        }
        {
            const std::lock_guard lock(mutex_);
            losing_ = *request == LossSeam::Request::Begin;
            if (!losing_)
                recover_lost_changes();
            hand_on_results();
        }
        loss_.answered();
    }

    // Pairs the halves of a rename and carries out what each comes to; then follows the roots
    // that the change concerns.
    void dispatch(const RawEvent& event) {
        for (const auto& paired : pairing_.take(event, Clock::now()))
            handle(paired);
        follow_roots(event);
    }

    void handle(const Paired& event) {
        carry_out_all(decide_event(event, watches_, files_, Clock::now(), look_up_entry));
    }
    // Carries out the decisions of a piece (event_decision's or root_keeper's) in order.
    template <class Action>
    void carry_out_all(std::vector<Action> actions) {
        for (auto& action : actions)
            std::visit([this](auto& chosen) { carry_out(chosen); }, action);
    }
    void carry_out(Emit& emitted) { emit(emitted.kind, std::move(emitted.paths)); }
    void carry_out(const WalkNewFolder& folder) {
        queue_step(WalkStep{.folder = folder.path, .mode = WalkMode::Found});
    }
    void carry_out(const RenameTree& renamed) { rename_tree(renamed.from, renamed.to); }
    void carry_out(const RemoveTree& removed) { remove_tree(removed.top); }
    void carry_out(const DropWatch& dropped) { drop_watch(dropped.wd); }
    void carry_out(const ForgetWatch& forgotten) { forget_watch(forgotten.wd); }
    void carry_out(const RecoverLost&) { recover_lost_changes(); }

    // Reports the files whose quiet time is over (decide_done).
    void report_quiet() {
        carry_out_all(
            decide_done(watches_, files_, Clock::now(), bytes_read_,
                        [](const std::string& path) { return has_download_companion(path); }));
    }

    // ---- roots that go and come back (mutex held; root_keeper decides) ----

    // A root's own folder (or file) was removed, renamed, moved away or unmounted; or a
    // folder above a gone root changed.
    void follow_roots(const RawEvent& event) {
        for (const auto& path : roots_.gone_with(event))
            carry_out_all(roots_.go(path));
        for (const auto& path : roots_.brought_back_by(event))
            carry_out_all(roots_.seek(path));
    }

    // A file system came or went: a root on one that was unmounted may be back, and a root
    // whose path now leads to another folder has gone from under its watches (and is back at
    // once when the path leads to a folder).
    void follow_mounts() {
        for (const auto& path : roots_.moved_by_mounts([this](const std::string& folder) {
                 return inotify_.add_watch(folder, kFolderMask).value_or(-1);
             }))
            carry_out_all(roots_.go(path));
        look_for_gone_roots();
    }

    void look_for_gone_roots() {
        for (const auto& path : roots_.gone())
            carry_out_all(roots_.seek(path));
    }

    void carry_out(const UnwatchBelow& below) { drop_watch(below.wd); }
    void carry_out(const UnwatchAbove& above) { inotify_.remove_watch(above.wd); }
    void carry_out(const WatchAbove& asked) {
        const auto wd = inotify_.add_watch(asked.above, kAncestorMask | IN_MASK_ADD);
        if (!wd)
            return warn_once(asked.above, wd.error());
        carry_out_all(roots_.watching_above(asked, *wd));
    }

    void carry_out(WalkRoot& walk) { queue_step(std::move(walk.step)); }
    void carry_out(const FindFileRoot& file) {
        const std::uint64_t settles_at = bytes_read_ + inotify_.queued_bytes();
        recovery_.listed(settles_at);
        files_.look_again(FileKey{file.wd, {}}, file.changed, settles_at, Clock::now());
    }
    void carry_out(const WatchFileRoot& back) {
        const auto wd = inotify_.add_watch(back.root, kFileMask);
        if (!wd) {
            warn_once(back.root, wd.error());
            roots_.find(back.root)->gone = true;
            return;
        }
        watches_.record_file(*wd, back.root, true);
        roots_.find(back.root)->top_wd = *wd;
        emit(ChangeKind::Create, {back.root});
    }

    // ---- recovery from lost changes (mutex held) ----

    // The system dropped changes (its queue overflowed): every root is looked through again
    // (root_keeper's recover, walk_step's listing), and once more when what was queued before
    // that look is read (Recovery); each file is reported once it is quiet.
    void recover_lost_changes() {
        report(
            WatchWarning{"Changes were lost (the system's queue of changes overflowed); "
                         "the watched folders are looked through again"});
        carry_out_all(roots_.recover(recovery_.begin(reported_.changed_since()), reported_));
        look_for_gone_roots();  // one may have come back unseen
    }

    // ---- walking folders (mutex held) ----

    void queue_step(WalkStep step) { walk_.push(std::move(step)); }

    void walk_for_a_turn() {
        const auto until = Clock::now() + kWalkTurn;
        while (Clock::now() < until) {
            auto step = walk_.pop();
            if (!step)
                return;
            walk(*step);
            if (walk_.finish(*step))
                walked_.notify_all();
        }
    }

    // Drops the queued steps for which `drop` holds, waking the callers whose walk is done.
    template <class Predicate>
    void drop_steps(Predicate drop) {
        if (walk_.drop_if(drop))
            walked_.notify_all();
    }

    // Watches one folder and lists it: its sub-folders become steps; what it holds is
    // reported as the step's mode says (walk_step decides what comes of each part).
    void walk(WalkStep& step) {
        if (!still_wanted(step, roots_))
            return;
        const std::uint32_t mask = kFolderMask | (step.top ? 0u : IN_DONT_FOLLOW);
        const auto added = inotify_.add_watch(step.folder, mask);
        if (!added) {
            auto refused = refusal(step, added.error());
            std::visit([&](auto& chosen) { carry_out(step, chosen); }, refused);
            return;
        }
        const int wd = *added;
        if (step.top)
            roots_.find(step.root)->top_wd = wd;
        const bool recorded = record_watch(wd, step.folder);
        // A copy: renaming the tree changes the name the table keeps.
        const std::string known = watches_.find(wd)->path;
        const auto listing = listing_of(step, recorded, known);
        if (!listing)
            return;
        if (listing->rename_from_known)
            rename_tree(known, step.folder);
        list_folder(wd, step, listing->contents);
    }

    void carry_out(const WalkStep& step, FailWalk& failed) {
        if (walk_.fail(step.job, std::move(failed.error)))
            walked_.notify_all();
    }
    void carry_out(const WalkStep&, ReportRefusal& refused) { report(std::move(refused.error)); }
    void carry_out(const WalkStep& step, const RootWentUnseen&) {
        carry_out_all(roots_.go(step.root));
    }
    void carry_out(const WalkStep&, const WarnOnce& warning) {
        warn_once(warning.path, warning.code);
    }
    void carry_out(const WalkStep&, const PassOver&) {}

    void list_folder(int wd, const WalkStep& step, WalkMode contents) {
        const auto entries = list_folder_entries(step.folder, step.since.has_value());
        if (!entries) {
            if (entries.error() != ENOENT && entries.error() != ENOTDIR)
                warn_once(step.folder, entries.error());
            return;
        }
        auto listed = decide_listing(step, wd, contents, *entries, watches_, files_, reported_);
        for (auto& below : listed.steps)
            queue_step(std::move(below));
        // Whatever the system queued before the listing ended is read by then.
        const std::uint64_t settles_at = bytes_read_ + inotify_.queued_bytes();
        if (step.since)
            recovery_.listed(settles_at);
        if (listed.found.empty())
            return;
        const auto now = Clock::now();
        for (auto& [name, is_folder] : listed.found)
            files_.found(FileKey{wd, std::move(name)}, is_folder, settles_at, now);
    }

    // ---- the watch tables (mutex held) ----

    // False when the folder was watched already (under this name or, through a link or a
    // second mount, another: the first name stays).
    bool record_watch(int wd, const std::string& path) {
        std::optional<int> replaced;
        const bool recorded = watches_.record_folder(wd, path, replaced);
        if (replaced)  // a folder that was at this name before
            drop_watch(*replaced);
        return recorded;
    }

    void rename_tree(const std::string& old_top, const std::string& new_top) {
        watches_.rename_tree(old_top, new_top);
        walk_.rename(old_top, new_top);
    }

    void remove_tree(const std::string& top) {
        for (const auto& [path, wd] : watches_.within(top))
            drop_watch(wd);
        drop_steps([&](const WalkStep& step) { return !step.top && within(step.folder, top); });
    }

    // Stops watch `wd` as a watch of the tables; the system's watch stays while a gone root
    // still waits on it.
    void drop_watch(int wd) {
        forget_watch(wd);
        if (!roots_.above_gone_root(wd))
            inotify_.remove_watch(wd);
    }

    void forget_watch(int wd) {
        if (watches_.forget(wd))
            files_.forget_watch(wd);
    }

    // Drops `root` and every folder watch that no remaining root covers; a gone root stops
    // waiting for its return.
    void release_root(const std::string& path) {
        carry_out_all(roots_.release(path));
        drop_steps([&](const WalkStep& step) {
            return (step.top && step.root == path) || (!step.top && !roots_.covered(step.folder));
        });
    }

    // ---- reports ----

    void emit(ChangeKind kind, std::vector<std::string> paths) {
        if (kind != ChangeKind::Remove)
            reported_.remember(paths, WallClock::now());
        results_.add<ChangeReport>(kind, std::move(paths), noticed_);
    }

    void report(WatchError error) { results_.add<WatchError>(std::move(error)); }
    void report(WatchWarning warning) { results_.add<WatchWarning>(std::move(warning)); }
    // Results are handed on at the end of each read and each turn of the reading thread, and
    // before a call from another thread returns.
    void hand_on_results() { results_.hand_on(); }

    // A folder that cannot be watched or listed is named once, however often it is met.
    void warn_once(const std::string& path, int code) {
        if (warned_.insert(path).second)
            report(WatchWarning{"Cannot watch " + util::quoted(path) + ": " +
                                util::os_error_text(code)});
    }

    const InotifyInstance inotify_;
    std::atomic<bool> stopping_ = false;
    LossSeam loss_;  // the test seams'
    ReadGate gate_;

    std::mutex mutex_;
    std::condition_variable walked_;      // a WalkJob is done
    std::condition_variable read_up_to_;  // a round of `sync_` ended, or the reader did
    // Guarded by `mutex_`:
    WatchTable watches_;
    RootKeeper roots_{watches_};
    FileStates files_;
    WalkQueue walk_;
    std::uint64_t bytes_read_ = 0;
    ReadSync sync_;  // notifier_holds's questions
    Clock::time_point noticed_ = Clock::now();
    Reported reported_{WallClock::now()};
    Recovery recovery_;
    std::set<std::string> warned_;
    bool losing_ = false;
    bool reader_ended_ = false;
    RenamePairing pairing_;
    ResultBatch results_;  // on their way to the report queue

    std::jthread thread_;
};

void NotifierDeleter::operator()(Notifier* notifier) const {
    delete notifier;
}

std::expected<NotifierPtr, WatcherStartError> make_notifier(std::shared_ptr<ReportQueue> reports) {
    auto inotify = InotifyInstance::open();
    if (!inotify)
        return std::unexpected(std::move(inotify.error()));
    NotifierPtr notifier(new Notifier(std::move(*inotify), std::move(reports)));
    try {
        notifier->start();
    } catch (const std::system_error& error) {
        return std::unexpected(ThreadNotSpawned{error.code()});
    }
    return notifier;
}

std::expected<void, WatchError> notifier_watch(Notifier& notifier,
                                               const std::filesystem::path& path) {
    return notifier.watch(path);
}

std::expected<void, WatchError> notifier_unwatch(Notifier& notifier,
                                                 const std::filesystem::path& path) {
    return notifier.unwatch(path);
}

bool notifier_holds(Notifier& notifier, const std::filesystem::path& path) {
    return notifier.holds(path);
}

void notifier_lose_changes(Notifier& notifier, bool losing) {
    notifier.loss_.ask(losing ? LossSeam::Request::Begin : LossSeam::Request::End,
                       [&] { notifier.inotify_.wake(); });
}

void notifier_gate_reads(Notifier& notifier, std::optional<std::size_t> reads) {
    notifier.gate_.allow(reads, [&] { notifier.inotify_.wake(); });
}

}  // namespace dovrel::watcher::detail
