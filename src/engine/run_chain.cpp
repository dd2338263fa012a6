/*
 * Carries out RunChain: millis_of reduces a timestamp text to whole milliseconds, and the
 * constructor ends a chain at once when its newest text is no date-time. next first passes rows of
 * the newest text until one has the run's rule, then measures each later row against the row that
 * joined before it.
 */
#include "engine/run_chain.hpp"

#include "model/date_time.hpp"
#include "storage/activity_table.hpp"

namespace dovrel::engine {

std::optional<std::int64_t> millis_of(std::string_view text) {
    const auto instant = model::parse_date_time_lenient(text);
    if (!instant)
        return std::nullopt;
    // Nanoseconds are divided, not rounded: 10 s and 999,999,999 ns give 10,999 ms.
    return instant->seconds * 1000 + static_cast<std::int64_t>(instant->nanos / 1'000'000);
}

RunChain::RunChain(std::string_view rule_part, std::string_view newest)
    : rule_part_(rule_part), newest_(newest), newest_millis_(millis_of(newest)) {
    ended_ = !newest_millis_;
}

bool RunChain::has_rule(const std::optional<std::string>& rule_id) const {
    if (rule_part_ == storage::kManualRulePart)
        return !rule_id;
    return rule_id && *rule_id == rule_part_;
}

RunChain::Verdict RunChain::next(const std::optional<std::string>& rule_id,
                                 std::string_view timestamp) {
    if (ended_)
        return Verdict::Ends;
    if (!previous_millis_) {
        // Still looking for the run's newest row among the rows of its time.
        if (timestamp != newest_) {
            ended_ = true;
            return Verdict::Ends;
        }
        if (!has_rule(rule_id))
            return Verdict::Newer;
        previous_millis_ = newest_millis_;
        return Verdict::Joins;
    }
    const auto at = millis_of(timestamp);
    // Both directions count, so a row 5,001 ms newer or older ends the run; an unreadable time
    // gives gap 0 but still ends it through !at.
    const auto gap = at ? *previous_millis_ - *at : 0;
    if (!has_rule(rule_id) || !at || gap > kRunGap.count() || -gap > kRunGap.count()) {
        ended_ = true;
        return Verdict::Ends;
    }
    previous_millis_ = at;
    return Verdict::Joins;
}

}  // namespace dovrel::engine
