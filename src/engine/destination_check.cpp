/*
 * Finds the destination of a Move or Copy and refuses it unless util::is_absolute_path accepts its
 * native text; a rule is refused with the refusal of its first such action.
 */
#include "engine/destination_check.hpp"

#include <variant>

#include "util/folder_path.hpp"
#include "util/quoted.hpp"

namespace dovrel::engine {
namespace {

// Points into the action itself, so the result lives only as long as the action; null for every
// other kind.
const std::filesystem::path* destination_of(const model::Action& action) {
    if (const auto* move = std::get_if<model::Move>(&action))
        return &move->destination;
    if (const auto* copy = std::get_if<model::Copy>(&action))
        return &copy->destination;
    return nullptr;
}

}  // namespace

std::optional<std::string> destination_refusal(const model::Action& action) {
    const std::filesystem::path* destination = destination_of(action);
    // An action with no destination is never refused.
    if (destination == nullptr || util::is_absolute_path(destination->native()))
        return std::nullopt;
    return "The destination of a Move or Copy must be an absolute folder path, not " +
           util::quoted(destination->native());
}

std::optional<std::string> destination_refusal(const model::Rule& rule) {
    for (const auto& action : rule.actions) {
        if (auto refused = destination_refusal(action))
            return refused;
    }
    return std::nullopt;
}

}  // namespace dovrel::engine
