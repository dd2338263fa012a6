#pragma once
// Which rows of the activity log make up one run, as the Activity Log view groups them.
//
// The view sorts the log newest first and begins a new run at every row whose rule differs
// from the row before it, or that lies more than kRunGap from it. A run id names the run by
// its newest row: the rule part and that row's timestamp text. RunChain finds that row and
// follows the run back from it, fed the log's rows in the order the view sorts them, which is
// the order storage::walk_log_back gives: the run is each row from its newest on while it has
// the run's rule and lies at most kRunGap from the row before it; the first row of another
// rule, or after a longer gap, ends it. A run may thus cover any stretch of time.
//
// Among rows of one timestamp text the view keeps the order it received them in, highest id
// first; the run's newest row is the first of them that has the run's rule. Two runs whose
// newest rows share both rule and text carry one run id, which names the newer of them.
//
// Pure code, any thread; one RunChain follows one run.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dovrel::engine {

// The largest gap between neighbouring rows of one run; a gap of exactly this much stays in.
inline constexpr std::chrono::milliseconds kRunGap{5'000};

class RunChain {
  public:
    // The run whose rule part is `rule_part` ("manual" for the rows without a rule, else a
    // rule id) and whose newest row's timestamp text is `newest`, both as the run id holds
    // them. A `newest` that is no date-time names no run.
    RunChain(std::string_view rule_part, std::string_view newest);

    enum class Verdict {
        Newer,  // a row of the run's time that comes before its newest row: not the run's
        Joins,  // the row belongs to the run
        Ends,   // the row ends the run, and so would every row after it
    };

    // The verdict on the next row of the walk: its rule (nullopt for none) and its timestamp
    // text. After Ends, every later row Ends too. A row whose timestamp is no date-time ends
    // a run, since the view cannot place it beside the others.
    [[nodiscard]] Verdict next(const std::optional<std::string>& rule_id,
                               std::string_view timestamp);

    // True while rows may still join: no row has ended the run.
    [[nodiscard]] bool open() const { return !ended_; }

  private:
    bool has_rule(const std::optional<std::string>& rule_id) const;

    std::string rule_part_;
    std::string newest_;
    std::optional<std::int64_t> newest_millis_;
    std::optional<std::int64_t> previous_millis_;  // set once the run's newest row is found
    bool ended_ = false;
};

// The instant of a date-time text in whole milliseconds since the epoch, the digits beyond
// cut off as the view cuts them; nullopt for a text that is no date-time.
[[nodiscard]] std::optional<std::int64_t> millis_of(std::string_view text);

}  // namespace dovrel::engine
