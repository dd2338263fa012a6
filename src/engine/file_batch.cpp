#include "engine/file_batch.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "engine/action_parts.hpp"
#include "engine/busy_retry.hpp"
#include "engine/condition_eval.hpp"
#include "engine/destination_check.hpp"
#include "engine/group_name.hpp"
#include "engine/judged_removal.hpp"
#include "engine/path_pieces.hpp"
#include "engine/process_file.hpp"
#include "storage/activity_write.hpp"
#include "util/os_error.hpp"
#include "util/parallel_each.hpp"
#include "util/quoted.hpp"

namespace dovrel::engine {
namespace {

// The row of a Delete that was not carried out because a Copy before it in the rule failed.
constexpr std::string_view kDeleteHeldBack = "Not deleted: an earlier copy of this rule failed";

void emit_rule_matched(const util::Log& log, std::string_view rule_name,
                       const std::filesystem::path& path) {
    log.emit(util::LogLevel::Info, kEngineTarget, [&] {
        std::string message = "Rule matched: ";
        message += rule_name;
        message += " for file ";
        message += util::quoted(path.native());
        return message;
    });
}

// From this many looks on, a batch's looks are shared with the setting's lookers: below it,
// waking them would cost about what they save.
constexpr std::size_t kLooksAtOnceFrom = 64;

// The calls of `look` for items 0 to `count` - 1, shared with the setting's lookers when there
// are enough of them; false, with nothing done, when they are to be made one by one in turn.
bool look_at_once(const BatchSetting& setting, std::size_t count,
                  const std::function<void(std::size_t)>& look) {
    if (setting.lookers == nullptr || count < kLooksAtOnceFrom)
        return false;
    util::parallel_each(*setting.lookers, setting.lookers->max_threads(), count, look);
    return true;
}

// The status of each file still to be judged without its caller's look, read ahead for all of
// them at once (as `seen`); a file whose status cannot be read is left to its judging.
void read_statuses(std::span<FileWork> works, const BatchSetting& setting) {
    std::vector<FileWork*> unseen;
    for (auto& work : works)
        if (!work.judged && !work.finished && !work.seen)
            unseen.push_back(&work);
    (void)look_at_once(setting, unseen.size(), [&](std::size_t i) {
        if (auto status = read_status(unseen[i]->path))
            unseen[i]->seen = *status;
    });
}

// Judges the file of `work` against its folder's rules: either its rule and steps are set, or
// it is finished (not a regular file, in no folder, matched by no rule).
std::expected<void, storage::DbError> judge(FileWork& work, const BatchSetting& setting,
                                            std::shared_ptr<const KeptTables>& tables) {
    work.judged = true;
    // A file that the engine itself is taking away to delete it is no one's new file.
    if (is_removal_name(file_name(work.path.native()).value_or(std::string_view{}))) {
        work.finished = true;
        return {};
    }
    // The one look at the file: the conditions judge this version, and a Delete removes only it.
    // The caller's own look, when it has just had one, is that look; a file judged again (its
    // rows were refused) is looked at anew.
    std::optional<FileStatus> status = std::exchange(work.seen, std::nullopt);
    if (!status) {
        if (auto read = read_status(work.path))
            status = *read;
    }
    if (!status || !status->is_regular) {
        work.finished = true;
        return {};
    }
    if (!tables) {
        RuleCache fresh;
        auto current =
            (setting.cache != nullptr ? *setting.cache : fresh).current(setting.pool, setting.log);
        if (!current) {
            work.judged = false;
            return std::unexpected(std::move(current.error()));
        }
        tables = std::move(*current);
    }
    const FolderRules* folder = tables->folder_of(work.path.native());
    if (folder == nullptr || (setting.gate != nullptr && setting.gate->paused(folder->folder))) {
        work.finished = true;
        return {};
    }
    const FileFacts file(work.path, *status);
    for (const model::Rule* rule : folder->rules) {
        if (evaluate_group(rule->conditions, file)) {
            emit_rule_matched(setting.log, rule->name, work.path);
            work.tables = tables;
            plan_work(work, *rule, *status, folder->folder);
            return {};
        }
    }
    work.finished = true;
    return {};
}

// What was read at a destination: its status, or why none could be read (most often, as
// nothing is there).
using Taken = std::expected<FileStatus, std::error_code>;

// Whether the name that `step` is to give is still to be looked for.
bool needs_look(const ActionStep& step) {
    return !step.row && !step.known &&
           (step.kind == ActionStep::Kind::Move || step.kind == ActionStep::Kind::Copy);
}

std::size_t looks_wanted(const FileWork& work) {
    return static_cast<std::size_t>(
        std::count_if(work.steps.begin(), work.steps.end(), needs_look));
}

// Looks for the names the moves and copies of `work` are to give, before their rows. When one
// would put the file where it already is (its own path, or another name of the same file),
// the file is finished with no row: most often it is the rule's own result come back as a
// change, and the rest of the rule (a Delete after the Copy that made it) would lose it.
// `taken`, when not empty, holds what was read at each destination to be looked for, in the
// order met here (read_destinations); otherwise each is read in its turn.
void look_for_names(FileWork& work, std::span<const Taken> taken) {
    const bool first_time = std::none_of(work.steps.begin(), work.steps.end(), [](const auto& s) {
        return s.row.has_value() || s.carried_out;
    });
    std::size_t met = 0;
    for (auto& step : work.steps) {
        if (!needs_look(step))
            continue;
        const Taken* read = taken.empty() ? nullptr : &taken[met++];
        if (first_time && same_path(work.path.native(), step.destination.native())) {
            work.finished = true;
            return;
        }
        auto look = read != nullptr ? look_keep_both(step.destination, *read)
                                    : look_keep_both(step.destination);
        if (!look) {
            step.known = failure(transfer_error_text(look.error()));
            continue;
        }
        if (first_time && look->found && same_file(work.status, *look->found)) {
            work.finished = true;
            return;
        }
        step.look = std::move(*look);
    }
}

// A Delete's row is not written with the batch's but on its own, once its file is taken to
// its private name (delete_now): written before, a kill before the take would leave a row
// saying a file was deleted that is still there, whole under its name, which no start can
// tell from a file that came to the name later. Under its private name, the file is put back
// at the next start and its row put right (cut_off_removal.hpp). The actions after it write
// theirs on their own too, so that a file's rows stay in the order of its actions.
std::size_t first_own_row(const FileWork& work) {
    for (std::size_t i = 0; i < work.steps.size(); ++i)
        if (work.steps[i].kind == ActionStep::Kind::Delete && !work.steps[i].known)
            return i;
    return work.steps.size();
}

// What the row of `step` says before its action: the name a Move or Copy is about to give,
// or the outcome known already.
ActionResult about_to(const ActionStep& step) {
    if (step.known)
        return *step.known;
    if (step.kind == ActionStep::Kind::Move || step.kind == ActionStep::Kind::Copy)
        return ActionResult{false, step.look.target.native()};
    return ActionResult{};
}

bool wants_rows(const FileWork& work) {
    return !work.finished && work.rule != nullptr;
}

// What stands at each destination that look_for_names will look at, in its order, read for all
// of them at once; empty when they are to be read in turn.
std::vector<Taken> read_destinations(std::span<FileWork> works, const BatchSetting& setting) {
    std::vector<const std::filesystem::path*> destinations;
    for (const auto& work : works) {
        if (!wants_rows(work))
            continue;
        for (const auto& step : work.steps)
            if (needs_look(step))
                destinations.push_back(&step.destination);
    }
    std::vector<Taken> taken(destinations.size());
    if (!look_at_once(setting, destinations.size(),
                      [&](std::size_t i) { taken[i] = read_status(*destinations[i]); }))
        taken.clear();
    return taken;
}

using Clock = std::chrono::steady_clock;

// The rows of every action still without one, in one transaction, noted as in hand before
// it commits; `commit` is told how long the transaction took.
std::expected<void, storage::DbError> write_rows(std::span<FileWork> works,
                                                 const BatchSetting& setting,
                                                 Clock::duration& commit) {
    struct Owner {
        FileWork* work;
        std::size_t step;
    };
    std::vector<storage::NewActivity> rows;
    std::deque<ActionResult> outcomes;  // what the rows name, kept while they are written
    std::vector<Owner> owners;
    rows.reserve(works.size());
    owners.reserve(works.size());
    // The rows of a batch carry the moment it was begun (the clock read once for them all).
    const model::DateTime at = model::now_utc();
    const std::vector<Taken> taken = read_destinations(works, setting);
    std::size_t taken_at = 0;
    for (auto& work : works) {
        if (!wants_rows(work))
            continue;
        const std::size_t looks = taken.empty() ? 0 : looks_wanted(work);
        look_for_names(work, std::span(taken).subspan(taken_at, looks));
        taken_at += looks;
        if (work.finished)
            continue;
        const std::size_t own_from = first_own_row(work);
        for (std::size_t i = 0; i < own_from; ++i) {
            auto& step = work.steps[i];
            if (step.row || step.carried_out)
                continue;
            const ActionResult& said = outcomes.emplace_back(about_to(step));
            rows.push_back(row_of(*work.rule, work.path, work.rule->actions[i], said, at));
            owners.push_back(Owner{&work, i});
        }
    }
    if (rows.empty())
        return {};
    std::vector<ActionsInFlight::Hold> holds;
    const auto note = [&](std::span<const std::int64_t> ids) {
        holds.clear();
        if (setting.in_flight == nullptr)
            return;
        // One hold per file, so that each file's rows are released as it is settled.
        std::size_t at = 0;
        while (at < ids.size()) {
            FileWork* work = owners[at].work;
            std::vector<std::int64_t> of_work;
            for (; at < ids.size() && owners[at].work == work; ++at)
                of_work.push_back(ids[at]);
            holds.push_back(setting.in_flight->hold(std::move(of_work)));
        }
    };
    const auto begun = Clock::now();
    auto written =
        retry_while_busy([&] { return storage::write_activities(setting.pool, rows, note); });
    commit = Clock::now() - begun;
    if (!written) {
        // Nothing is on record: a file that had nothing done is judged again on the next try.
        for (auto& work : works) {
            if (wants_rows(work) &&
                std::none_of(work.steps.begin(), work.steps.end(),
                             [](const auto& s) { return s.row.has_value() || s.carried_out; })) {
                work.judged = false;
                work.rule = nullptr;
                work.tables.reset();
                work.steps.clear();
            }
        }
        return std::unexpected(std::move(written.error()));
    }
    std::size_t hold_at = 0;
    for (std::size_t i = 0; i < owners.size(); ++i) {
        auto& step = owners[i].work->steps[owners[i].step];
        step.row = (*written)[i];
        if (step.known)
            step.carried_out = true;  // its row is its whole outcome
        if (setting.in_flight != nullptr && (i == 0 || owners[i - 1].work != owners[i].work))
            owners[i].work->in_flight = std::move(holds[hold_at++]);
    }
    return {};
}

// Puts the row of `step` right at once, before the name it now names is tried.
std::expected<void, storage::DbError> correct_now(const BatchSetting& setting, std::int64_t row,
                                                  const ActionResult& result) {
    return retry_while_busy([&] {
        return storage::correct_activity(setting.pool, row, outcome_of(result), result.details);
    });
}

// Writes the row of a step on its own (a Delete and those after it), just before it is begun.
// It is not noted as in hand: it is begun at once, and undo reverses no Delete.
std::expected<void, storage::DbError> write_own_row(FileWork& work, std::size_t index,
                                                    const ActionResult& about_to,
                                                    const BatchSetting& setting) {
    const std::vector<storage::NewActivity> rows{
        row_of(*work.rule, work.path, work.rule->actions[index], about_to, model::now_utc())};
    auto written = retry_while_busy([&] { return storage::write_activities(setting.pool, rows); });
    if (!written)
        return std::unexpected(std::move(written.error()));
    work.steps[index].row = written->front();
    return {};
}

// Removes the file of `work` while it is still the version that was judged
// (judged_removal.hpp), its row written once the file is under its private name: a kill
// before the row leaves the file there with no row, after it with its row, and the next start
// puts the file back and its row right (cut_off_removal.hpp). A removal refused before the
// row has its row written with the reason; one refused after it, a correction. Fails, with
// the file back under its name and nothing on record, when its row could not be written.
std::expected<void, storage::DbError> delete_now(FileWork& work, std::size_t index,
                                                 const BatchSetting& setting) {
    auto& step = work.steps[index];
    std::optional<storage::DbError> row_failure;
    const BeforeRemoval on_record = [&] {
        if (step.row)
            return true;
        auto row = write_own_row(work, index, ActionResult{}, setting);
        if (!row)
            row_failure = std::move(row.error());
        return row.has_value();
    };
    const auto removed = remove_judged_file(
        work.path, work.status, RemovalOptions{.before = on_record, .mark = setting.removal_mark});
    if (row_failure)
        return std::unexpected(std::move(*row_failure));
    if (removed)
        return {};
    const ActionResult refused = failure(removal_refused_text(removed.error(), work.path));
    if (step.row) {
        step.correction = refused;
        return {};
    }
    return write_own_row(work, index, refused, setting);
}

// Carries out the steps of one file that have their rows (a Delete writes its own as it goes);
// fails when a row of its own or a numbered name could not be put on record (that step is
// then not begun).
std::expected<void, storage::DbError> carry_out(FileWork& work, const BatchSetting& setting,
                                                std::set<std::string>& folders_to_flush) {
    const std::size_t own_from = first_own_row(work);
    for (std::size_t index = 0; index < work.steps.size(); ++index) {
        auto& step = work.steps[index];
        if (step.carried_out)
            continue;
        if (step.kind == ActionStep::Kind::Delete && !step.known) {
            // A Delete after a Copy that failed would destroy what may be the file's only copy.
            if (work.copy_failed) {
                if (auto row =
                        write_own_row(work, index, failure(std::string(kDeleteHeldBack)), setting);
                    !row)
                    return row;
                step.carried_out = true;
                continue;
            }
            if (auto deleted = delete_now(work, index, setting); !deleted)
                return deleted;
            step.carried_out = true;
            continue;
        }
        if (!step.row && index >= own_from) {
            if (auto row = write_own_row(work, index, about_to(step), setting); !row)
                return row;
            if (step.known) {
                step.carried_out = true;  // its row is its whole outcome
                continue;
            }
        }
        if (!step.row)
            continue;
        if (step.kind != ActionStep::Kind::Move && step.kind != ActionStep::Kind::Copy) {
            step.carried_out = true;
            continue;
        }
        std::optional<storage::DbError> row_failure;
        const BeforeStep announce = [&](const std::filesystem::path& target) {
            if (target == step.look.target)
                return true;
            if (auto corrected =
                    correct_now(setting, *step.row, ActionResult{false, target.native()});
                !corrected) {
                row_failure = std::move(corrected.error());
                return false;
            }
            step.look.target = target;
            return true;
        };
        const bool copy = step.kind == ActionStep::Kind::Copy;
        const auto transfer_now = [&] {
            return transfer_as_looked(copy ? TransferKind::Copy : TransferKind::Move, work.path,
                                      step.destination, step.look, announce,
                                      copy ? FolderFlush::ByCaller : FolderFlush::Now);
        };
        auto transfer = transfer_now();
        // The destination's folders are made only when the step finds them missing: made
        // before each file, they would cost a look at the folder for every file of a batch.
        if (!transfer && !row_failure && transfer.error().kind == TransferError::Kind::System &&
            transfer.error().code == std::errc::no_such_file_or_directory) {
            create_folders(step.destination.parent_path());
            transfer = transfer_now();
        }
        if (row_failure)
            return std::unexpected(std::move(*row_failure));  // not begun: no row names it
        step.carried_out = true;
        if (const auto* done = transfer ? std::get_if<Done>(&*transfer) : nullptr) {
            if (setting.on_landed)
                setting.on_landed(done->target);
            if (copy)
                folders_to_flush.insert(done->target.parent_path().native());
            continue;
        }
        // A source gone since it was judged (an earlier action of the rule moved it) is said
        // as such, not as the copy's own failure to open it; looked at only on a failure.
        if (!transfer && transfer.error().kind == TransferError::Kind::System &&
            !metadata_readable(work.path))
            step.correction = failure(transfer_error_text(
                TransferError{TransferError::Kind::SourceMissing, work.path, {}}));
        else
            step.correction = landed(transfer);
        if (copy)
            work.copy_failed = true;
    }
    return {};
}

// Takes back the rows of a file whose folder was paused before its actions were begun.
void withdraw(FileWork& work, std::vector<std::int64_t>& withdrawn) {
    work.withdrawn = true;
    for (auto& step : work.steps) {
        if (step.carried_out)
            continue;
        if (step.row)
            withdrawn.push_back(*step.row);
        step.carried_out = true;
        step.correction.reset();
    }
}

}  // namespace

void plan_work(FileWork& work, const model::Rule& rule, const FileStatus& status,
               const std::filesystem::path& watched_folder) {
    work.judged = true;
    work.rule = &rule;
    work.folder = watched_folder.native();
    work.status = status;
    work.steps.clear();
    for (const auto& action : rule.actions) {
        ActionStep step;
        // Never resolved against the working folder: the file stays where it is.
        if (auto refused = destination_refusal(action)) {
            step.kind = ActionStep::Kind::Other;
            step.known = failure(std::move(*refused));
        } else if (const auto* move = std::get_if<model::Move>(&action)) {
            step.kind = ActionStep::Kind::Move;
            step.destination = target_in(move->destination, work.path);
        } else if (const auto* copy = std::get_if<model::Copy>(&action)) {
            step.kind = ActionStep::Kind::Copy;
            step.destination = target_in(copy->destination, work.path);
        } else if (const auto* group = std::get_if<model::GroupBy>(&action)) {
            auto folder = group_folder_name(group->strategy, work.path, watched_folder);
            step.kind = ActionStep::Kind::Move;
            if (folder)
                step.destination = target_in(*folder, work.path);
            else
                step.known = failure(std::move(folder.error()));
        } else if (std::holds_alternative<model::Delete>(action)) {
            step.kind = ActionStep::Kind::Delete;
        } else {
            step.known = ActionResult{};  // Rename: renaming by pattern changes nothing yet
        }
        work.steps.push_back(std::move(step));
    }
}

std::expected<void, storage::DbError> process_batch(std::span<FileWork> works,
                                                    const BatchSetting& setting) {
    const auto begun = Clock::now();
    Clock::duration commit{};
    // Every file judged with the same tables: read (or looked at) once for the batch.
    std::shared_ptr<const KeptTables> tables;
    read_statuses(works, setting);
    for (auto& work : works) {
        if (work.judged || work.finished)
            continue;
        if (auto judged = judge(work, setting, tables); !judged)
            return judged;
    }
    if (auto rows = write_rows(works, setting, commit); !rows)
        return rows;

    std::set<std::string> folders_to_flush;
    std::vector<std::int64_t> withdrawn;
    std::optional<storage::DbError> stopped;
    for (auto& work : works) {
        if (work.finished || work.rule == nullptr)
            continue;
        std::optional<FolderGate::Pass> pass;
        if (setting.gate != nullptr) {
            pass = setting.gate->enter(work.folder);
            if (!pass) {
                withdraw(work, withdrawn);
                continue;
            }
        }
        if (auto done = carry_out(work, setting, folders_to_flush); !done) {
            stopped = std::move(done.error());
            break;
        }
    }
    // Each copy's data was flushed before it took its name; the names, once per folder.
    for (const auto& folder : folders_to_flush)
        (void)flush_folder(folder);

    std::vector<storage::ActivityCorrection> corrections;
    for (auto& work : works) {
        for (auto& step : work.steps) {
            if (step.correction && step.row)
                corrections.push_back(storage::ActivityCorrection{
                    *step.row, outcome_of(*step.correction), step.correction->details});
        }
    }
    auto settled = retry_while_busy(
        [&] { return storage::settle_activities(setting.pool, corrections, withdrawn); });
    if (!settled) {
        // The withdrawn rows stay to be taken back with the corrections on the next try.
        for (auto& work : works) {
            if (!work.withdrawn)
                continue;
            for (auto& step : work.steps)
                if (step.row &&
                    std::find(withdrawn.begin(), withdrawn.end(), *step.row) != withdrawn.end())
                    step.carried_out = false;
            work.withdrawn = false;
        }
        return std::unexpected(std::move(settled.error()));
    }
    for (auto& work : works) {
        for (auto& step : work.steps)
            step.correction.reset();
        if (work.finished)
            continue;
        if (work.rule != nullptr && !std::all_of(work.steps.begin(), work.steps.end(),
                                                 [](const auto& s) { return s.carried_out; }))
            continue;
        work.finished = true;
        work.in_flight = {};
    }
    if (stopped)
        return std::unexpected(std::move(*stopped));
    if (setting.pace != nullptr)
        setting.pace->batch_done(BatchTimes{works.size(), commit, Clock::now() - begun - commit});
    return {};
}

}  // namespace dovrel::engine
