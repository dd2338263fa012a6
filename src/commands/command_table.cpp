#include "commands/command_table.hpp"

#include <array>
#include <utility>

#include "app/app_state.hpp"
#include "commands/activity_commands.hpp"
#include "commands/folder_commands.hpp"
#include "commands/rule_commands.hpp"
#include "commands/run_commands.hpp"
#include "commands/undo_run.hpp"
#include "model/json_text.hpp"
#include "model/records.hpp"
#include "model/rule_json.hpp"

namespace dovrel::commands {
namespace {

// ---- answers as JSON text ----

CommandResult json_string(const std::string& text) {
    std::string out;
    model::write_json_string(text, out);
    return out;
}

CommandResult text_answer(std::expected<std::string, std::string> result) {
    if (!result)
        return std::unexpected(std::move(result.error()));
    return json_string(*result);
}

CommandResult null_answer(std::expected<void, std::string> result) {
    if (!result)
        return std::unexpected(std::move(result.error()));
    return std::string("null");
}

// ---- the handlers, each decoding nothing more than its row says ----

CommandResult greet(app::AppState&, const Arguments& args) {
    return json_string("Hello, " + args.text(0) + "! Greetings from Dovrel.");
}

CommandResult get_watched_folders_command(app::AppState& state, const Arguments&) {
    auto folders = get_watched_folders(state);
    if (!folders)
        return std::unexpected(std::move(folders.error()));
    std::string out;
    model::write_watched_folder_list(*folders, out);
    return out;
}

CommandResult add_watched_folder_command(app::AppState& state, const Arguments& args) {
    return text_answer(add_watched_folder(state, args.text(0)));
}

CommandResult remove_watched_folder_command(app::AppState& state, const Arguments& args) {
    return text_answer(remove_watched_folder(state, args.text(0)));
}

CommandResult set_folder_watching_state_command(app::AppState& state, const Arguments& args) {
    return null_answer(set_folder_watching_state(state, args.text(0), args.flag(1)));
}

CommandResult get_rules_command(app::AppState& state, const Arguments&) {
    auto rules = get_rules(state.db);
    if (!rules)
        return std::unexpected(std::move(rules.error()));
    std::string out;
    if (auto written = model::write_rule_list(*rules, out); !written)
        return std::unexpected(std::move(written.error()));
    return out;
}

CommandResult save_rule_command(app::AppState& state, const Arguments& args) {
    return text_answer(save_rule(state.db, args.text(0)));
}

CommandResult delete_rule_command(app::AppState& state, const Arguments& args) {
    return null_answer(delete_rule(state.db, args.text(0)));
}

CommandResult test_rule_command(app::AppState&, const Arguments& args) {
    auto names = test_rule(args.text(0));
    if (!names)
        return std::unexpected(std::move(names.error()));
    std::string out = "[";
    for (std::size_t i = 0; i < names->size(); ++i) {
        if (i > 0)
            out.push_back(',');
        model::write_json_string((*names)[i], out);
    }
    out.push_back(']');
    return out;
}

CommandResult run_rules_on_folder_command(app::AppState& state, const Arguments& args) {
    // The rules are read again for every file; rows that did not change are not decoded again.
    storage::RuleRowMemo memo;
    return text_answer(run_rules_on_folder(
        args.text(0), [&](const std::filesystem::path& file) -> std::expected<void, std::string> {
            if (auto done = app::process_file_guarded(state, file, &memo); !done)
                return std::unexpected(std::move(done.error().message));
            return {};
        }));
}

CommandResult get_activity_log_command(app::AppState& state, const Arguments&) {
    auto entries = get_activity_log(state.db);
    if (!entries)
        return std::unexpected(std::move(entries.error()));
    std::string out;
    model::write_activity_log_list(*entries, out);
    return out;
}

CommandResult clear_activity_logs_command(app::AppState& state, const Arguments&) {
    return null_answer(clear_activity_logs(state.db));
}

CommandResult undo_run_command(app::AppState& state, const Arguments& args) {
    return text_answer(undo_run(state.db, args.text(0), [&state](const std::filesystem::path& p) {
        state.own_results.remember(p);
    }));
}

// ---- the table ----

constexpr ArgSpec kName[] = {{"name", ArgType::Text}};
constexpr ArgSpec kPath[] = {{"path", ArgType::Text}};
constexpr ArgSpec kPathEnabled[] = {{"path", ArgType::Text}, {"enabled", ArgType::Flag}};
constexpr ArgSpec kRuleJson[] = {{"ruleJson", ArgType::Text}};
constexpr ArgSpec kId[] = {{"id", ArgType::Text}};
constexpr ArgSpec kFolderPath[] = {{"folderPath", ArgType::Text}};
constexpr ArgSpec kRunId[] = {{"runId", ArgType::Text}};

constexpr std::array<CommandSpec, 13> kCommands{{
    {"greet", kName, Runs::AtOnce, &greet},
    {"get_watched_folders", {}, Runs::AsTask, &get_watched_folders_command},
    {"add_watched_folder", kPath, Runs::AsTask, &add_watched_folder_command},
    {"remove_watched_folder", kPath, Runs::AsTask, &remove_watched_folder_command},
    {"set_folder_watching_state", kPathEnabled, Runs::AsTask, &set_folder_watching_state_command},
    {"get_rules", {}, Runs::AsTask, &get_rules_command},
    {"save_rule", kRuleJson, Runs::AsTask, &save_rule_command},
    {"delete_rule", kId, Runs::AsTask, &delete_rule_command},
    {"test_rule", kRuleJson, Runs::AsTask, &test_rule_command},
    {"run_rules_on_folder", kFolderPath, Runs::AsTask, &run_rules_on_folder_command},
    {"get_activity_log", {}, Runs::AsTask, &get_activity_log_command},
    {"clear_activity_logs", {}, Runs::AsTask, &clear_activity_logs_command},
    {"undo_run", kRunId, Runs::AsTask, &undo_run_command},
}};

}  // namespace

std::span<const CommandSpec> command_table() {
    return kCommands;
}

const CommandSpec* find_command(std::string_view name) {
    for (const auto& spec : kCommands)
        if (spec.name == name)
            return &spec;
    return nullptr;
}

std::string command_not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

std::expected<Arguments, std::string> decode_arguments(const CommandSpec& spec,
                                                       const ArgsObject& args) {
    Arguments decoded;
    decoded.values.reserve(spec.args.size());
    for (const auto& arg : spec.args) {
        auto value = args.decode(spec.name, arg.key, arg.type);
        if (!value)
            return std::unexpected(argument_error(spec.name, arg.key, value.error()));
        decoded.values.push_back(std::move(*value));
    }
    return decoded;
}

}  // namespace dovrel::commands
