/*
 * Builds the table of the program's commands at compile time: each row pairs a name and a run mode
 * with a typed handler, and the handler's signature gives the argument record to decode, the
 * argument specs, the answer shape and one uniform entry point. At call time handle decodes the
 * record field by field, calls the handler with or without the stop token, and writes its value as
 * JSON text. find_command looks a name up by a linear scan over the table.
 */
#include "commands/command_table.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "commands/activity_commands.hpp"
#include "commands/folder_commands.hpp"
#include "commands/rule_commands.hpp"
#include "commands/run_commands.hpp"
#include "commands/undo_run.hpp"
#include "engine/local_time.hpp"
#include "model/json_text.hpp"
#include "model/records.hpp"
#include "model/rule_json.hpp"
#include "storage/folders_table.hpp"
#include "util/free_memory.hpp"

namespace dovrel::commands {
namespace {

// ---- arguments by key into their record ----

template <class Record, class T>
struct Field {
    // The argument's key in the JSON object and the record member it fills.
    std::string_view key;
    T Record::*member;
};

template <class Record, class T>
constexpr Field<Record, T> field(std::string_view key, T Record::*member) {
    return {key, member};
}

// The fields of each record, in decoding order.
constexpr auto fields_of(std::type_identity<NoArgs>) {
    // A record with no arguments decodes nothing, so any args text that reads, even one that is
    // not an object, is accepted.
    return std::tuple<>{};
}
constexpr auto fields_of(std::type_identity<GreetArgs>) {
    return std::tuple{field("name", &GreetArgs::name)};
}
constexpr auto fields_of(std::type_identity<FolderArgs>) {
    return std::tuple{field("path", &FolderArgs::path)};
}
constexpr auto fields_of(std::type_identity<WatchingStateArgs>) {
    // Decoding stops at the first failing field, so a bad path is reported before a bad enabled,
    // whatever their order in the text.
    return std::tuple{field("path", &WatchingStateArgs::path),
                      field("enabled", &WatchingStateArgs::enabled)};
}
constexpr auto fields_of(std::type_identity<RuleJsonArgs>) {
    return std::tuple{field("ruleJson", &RuleJsonArgs::rule_json)};
}
constexpr auto fields_of(std::type_identity<RuleIdArgs>) {
    return std::tuple{field("id", &RuleIdArgs::id)};
}
constexpr auto fields_of(std::type_identity<FolderPathArgs>) {
    return std::tuple{field("folderPath", &FolderPathArgs::folder_path)};
}
constexpr auto fields_of(std::type_identity<RunIdArgs>) {
    return std::tuple{field("runId", &RunIdArgs::run_id)};
}

template <class T>
constexpr ArgType arg_type_of() {
    // Only std::string and bool members are allowed; any other member type stops the build at the
    // static_assert.
    if constexpr (std::is_same_v<T, std::string>)
        return ArgType::Text;
    else {
        static_assert(std::is_same_v<T, bool>, "an argument is a text or a flag");
        return ArgType::Flag;
    }
}

template <class Record>
constexpr auto arg_specs_of() {
    return std::apply(
        [](const auto&... fields) {
            // One ArgSpec per field, its key with the ArgType of the member's declared type: for
            // WatchingStateArgs that is {path, Text} then {enabled, Flag}.
            return std::array<ArgSpec, sizeof...(fields)>{ArgSpec{
                fields.key,
                arg_type_of<
                    std::remove_cvref_t<decltype(std::declval<Record&>().*fields.member)>>()}...};
        },
        fields_of(std::type_identity<Record>{}));
}

// Computed once per record type at compile time, so each table row can refer to it as static data.
template <class Record>
inline constexpr auto kArgSpecs = arg_specs_of<Record>();

template <class Record>
std::expected<Record, std::string> decode_record(std::string_view command, const ArgsObject& args) {
    // Starts value-initialized; fields after a failing one keep that value, but the record is then
    // discarded.
    Record record{};
    std::optional<std::string> error;
    const auto decode_one = [&](const auto& field) {
        using T = std::remove_cvref_t<decltype(record.*field.member)>;
        auto value = args.decode(command, field.key, arg_type_of<T>());
        if (!value) {
            error = argument_error(command, field.key, value.error());
            return false;
        }
        // std::get finds its alternative because decode returns a string for Text and a bool for
        // Flag, the type arg_type_of<T> chose.
        record.*field.member = std::get<T>(std::move(*value));
        return true;
    };
    // The fold over && short-circuits, so decoding stops at the first failing field and only its
    // error is kept.
    std::apply([&](const auto&... fields) { (void)(decode_one(fields) && ...); },
               fields_of(std::type_identity<Record>{}));
    if (error)
        return std::unexpected(std::move(*error));
    return record;
}

// ---- answers as JSON text, by the type of the handler's value ----

template <class T>
constexpr AnswerShape answer_shape_of() {
    // Each handler's value type must map to a shape the page knows; an unmapped type fails the
    // build at the static_assert below.
    if constexpr (std::is_void_v<T>)
        return AnswerShape::Null;
    else if constexpr (std::is_same_v<T, std::string>)
        return AnswerShape::Text;
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return AnswerShape::Integer;
    else if constexpr (std::is_same_v<T, std::vector<std::string>>)
        return AnswerShape::TextList;
    else if constexpr (std::is_same_v<T, std::vector<model::WatchedFolder>>)
        return AnswerShape::WatchedFolderList;
    else if constexpr (std::is_same_v<T, std::vector<model::Rule>>)
        return AnswerShape::RuleList;
    else {
        static_assert(std::is_same_v<T, std::vector<model::ActivityLogEntry>>,
                      "an answer of a shape the page knows");
        return AnswerShape::ActivityLogEntryList;
    }
}

template <class T>
CommandResult write_answer(std::expected<T, std::string> result) {
    if (!result)
        return std::unexpected(std::move(result.error()));
    std::string out;
    if constexpr (std::is_void_v<T>) {
        out = "null";
    } else if constexpr (std::is_same_v<T, std::string>) {
        model::write_json_string(*result, out);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        // Integers are written bare: a count of 42 answers as the text 42.
        out = std::to_string(*result);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        model::write_json_string_list(*result, out);
    } else if constexpr (std::is_same_v<T, std::vector<model::WatchedFolder>>) {
        model::write_watched_folder_list(*result, out);
    } else if constexpr (std::is_same_v<T, std::vector<model::Rule>>) {
        // Writing the rules can itself fail; its error then becomes the command's error rather
        // than a partial answer.
        if (auto written = model::write_rule_list(*result, out); !written)
            return std::unexpected(std::move(written.error()));
    } else {
        model::write_activity_log_list(*result, out);
    }
    return out;
}

template <class F>
struct HandlerTraits;
// Only function pointers of these two exact signatures match; a handler of any other shape has no
// traits and its row does not compile.
template <class Record, class T>
struct HandlerTraits<std::expected<T, std::string> (*)(app::AppState&, const Record&)> {
    using Args = Record;
    using Answer = T;
    static constexpr bool kStops = false;
};
template <class Record, class T>
struct HandlerTraits<std::expected<T, std::string> (*)(app::AppState&, const Record&,
                                                       std::stop_token)> {
    using Args = Record;
    using Answer = T;
    // Marks the handlers that take the surface's stop token, which handle then passes on to them.
    static constexpr bool kStops = true;
};

template <auto Typed>
CommandResult handle(app::AppState& state, std::string_view command, const ArgsObject& args,
                     std::stop_token stop) {
    using Traits = HandlerTraits<decltype(Typed)>;
    // Arguments are decoded before the handler runs, so a call with a bad argument never reaches
    // the state.
    auto record = decode_record<typename Traits::Args>(command, args);
    if (!record)
        return std::unexpected(std::move(record.error()));
    if constexpr (Traits::kStops)
        return write_answer(Typed(state, *record, std::move(stop)));
    else
        return write_answer(Typed(state, *record));
}

template <auto Typed>
constexpr CommandSpec row(std::string_view name, Runs runs) {
    using Traits = HandlerTraits<decltype(Typed)>;
    // All of a row but its name and run mode follows from the handler's type, so a row cannot pair
    // a handler with the wrong record or answer shape.
    return CommandSpec{name, kArgSpecs<typename Traits::Args>,
                       answer_shape_of<typename Traits::Answer>(), runs, &handle<Typed>};
}

// ---- the handlers, each given its own record ----

using Text = std::expected<std::string, std::string>;
using Nothing = std::expected<void, std::string>;

Text greet(app::AppState&, const GreetArgs& args) {
    // Uses no state, which suits its AtOnce row; the name "World" gives "Hello, World! Greetings
    // from Dovrel.".
    return "Hello, " + args.name + "! Greetings from Dovrel.";
}

std::expected<std::vector<model::WatchedFolder>, std::string> get_watched_folders_command(
    app::AppState& state, const NoArgs&) {
    return get_watched_folders(state);
}

Text add_watched_folder_command(app::AppState& state, const FolderArgs& args) {
    return add_watched_folder(state, args.path);
}

Text remove_watched_folder_command(app::AppState& state, const FolderArgs& args) {
    return remove_watched_folder(state, args.path);
}

Nothing set_folder_watching_state_command(app::AppState& state, const WatchingStateArgs& args) {
    return set_folder_watching_state(state, args.path, args.enabled);
}

std::expected<std::vector<model::Rule>, std::string> get_rules_command(app::AppState& state,
                                                                       const NoArgs&) {
    // The rule cache's notes on damaged rules are passed along with the database.
    return get_rules(state.db, state.log, state.rule_cache.damaged_rule_notes());
}

Text save_rule_command(app::AppState& state, const RuleJsonArgs& args) {
    return save_rule(state.db, args.rule_json);
}

Nothing delete_rule_command(app::AppState& state, const RuleIdArgs& args) {
    return delete_rule(state.db, args.id);
}

std::expected<std::vector<std::string>, std::string> test_rule_command(app::AppState&,
                                                                       const RuleJsonArgs& args) {
    // Needs no state: the rule is tested from its JSON alone.
    return test_rule(args.rule_json);
}

Text run_rules_on_folder_command(app::AppState& state, const FolderPathArgs& args,
                                 std::stop_token stop) {
    // Files reach the callback in batches; each batch goes through the guarded batch path as a
    // manual run, paced by the run's pace.
    auto answer = run_rules_on_folder_in_batches(
        args.folder_path,
        [&](std::span<engine::FileWork> works,
            engine::BatchPace& pace) -> std::expected<void, BatchStop> {
            if (auto done =
                    app::process_batch_guarded(state, works, app::BatchSource::ManualRun, &pace);
                !done) {
                // When a batch fails, the files already marked finished are counted, so the run
                // can report how many it handled before it stopped.
                const auto handled = static_cast<std::size_t>(std::count_if(
                    works.begin(), works.end(), [](const auto& w) { return w.finished; }));
                return std::unexpected(BatchStop{handled, std::move(done.error().message)});
            }
            return {};
        },
        std::move(stop),
        // A file the watcher holds to report once whole is its; any other is the run's.
        [&](const std::filesystem::path& file) {
            // Locks the state's watcher for each file asked about; the answer decides whether the
            // file is left to the watcher instead of this run.
            return watcher::holds_until_quiet(*state.watcher.lock(), file);
        });
    // A run over many files leaves the allocator holding what it freed; the event loop gives
    // it back only after events of a watched folder, and a paused folder's run makes none.
    util::give_back_free_memory();
    return answer;
}

std::expected<std::vector<model::ActivityLogEntry>, std::string> get_activity_log_command(
    app::AppState& state, const NoArgs&) {
    return get_activity_log(state.db);
}

std::expected<std::int64_t, std::string> count_processed_today_command(app::AppState& state,
                                                                       const FolderPathArgs& args) {
    // The time is read at the call, so the day counted is the local day at that moment.
    return count_processed_today(state.db, args.folder_path, engine::unix_now());
}

Nothing clear_activity_logs_command(app::AppState& state, const NoArgs&) {
    return clear_activity_logs(state.db);
}

Text undo_run_command(app::AppState& state, const RunIdArgs& args) {
    return undo_run(state, args.run_id);
}

// ---- the table ----

constexpr std::array kCommands{
    row<&greet>("greet", Runs::AtOnce),
    row<&get_watched_folders_command>("get_watched_folders", Runs::AsTask),
    row<&add_watched_folder_command>("add_watched_folder", Runs::AsTask),
    row<&remove_watched_folder_command>("remove_watched_folder", Runs::AsTask),
    row<&set_folder_watching_state_command>("set_folder_watching_state", Runs::AsTask),
    row<&get_rules_command>("get_rules", Runs::AsTask),
    row<&save_rule_command>("save_rule", Runs::AsTask),
    row<&delete_rule_command>("delete_rule", Runs::AsTask),
    row<&test_rule_command>("test_rule", Runs::AsTask),
    row<&run_rules_on_folder_command>("run_rules_on_folder", Runs::AsTask),
    row<&get_activity_log_command>("get_activity_log", Runs::AsTask),
    row<&count_processed_today_command>("count_processed_today", Runs::AsTask),
    row<&clear_activity_logs_command>("clear_activity_logs", Runs::AsTask),
    row<&undo_run_command>("undo_run", Runs::AsTask),
};

}  // namespace

// The table lives in static storage, so the span and the pointers find_command gives stay valid
// for the whole program.
std::span<const CommandSpec> command_table() {
    return kCommands;
}

const CommandSpec* find_command(std::string_view name) {
    // A linear scan over the fourteen rows on the exact, case-sensitive name.
    for (const auto& spec : kCommands)
        if (spec.name == name)
            return &spec;
    // An unknown name gives nullptr, which the surface answers with command_not_found.
    return nullptr;
}

std::string command_not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

}  // namespace dovrel::commands
