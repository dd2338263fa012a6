#pragma once
// How many files the next batch takes: enough that committing its rows stays a small part of
// its work, and no more.
//
// A batch's rows are committed in one transaction before its actions (file_batch.hpp), and
// that commit costs the same for one row as for hundreds: on a disk it waits for the journal
// and the database to be flushed, several flushes of some milliseconds each, against a few
// microseconds for a rename. With batches of a fixed size the flushes would be most of a
// burst's time on a disk; with batches as large as a disk needs everywhere, a kill would leave
// many rows of actions not yet carried out even where a commit is cheap (memory, a fast disk).
// So the size follows what was measured: after each batch, the next may take as many files as
// make its commit at most a tenth of the time its files take (kCommitShare), between
// kFewestBatchFiles and kMostBatchFiles, growing at most twofold from one batch to the next
// and shrinking at most by half.
//
// Threading contract: a BatchPace is used by one thread at a time (the event loop's, or one
// manual run's); it holds no lock and makes no call to the system.

#include <chrono>
#include <cstddef>

namespace dovrel::engine {

inline constexpr std::size_t kFewestBatchFiles = 100;
inline constexpr std::size_t kMostBatchFiles = 2'000;
// The commit's largest share of a batch's time, as the divisor of the files' own time. A
// rename on a disk costs some tens of microseconds against a commit of ten milliseconds or more:
// a tenth lets a burst of renames reach the most files per batch, which a kill leaves as rows of
// actions not carried out (harmless: undo finds the files not where they say), while copies,
// each flushing its data, stay at the fewest.
inline constexpr std::size_t kCommitShare = 10;

// What one batch took: its files, the commit of its rows, and everything else it did (the
// judging, the looks for names, the actions, the corrections).
struct BatchTimes {
    std::size_t files = 0;
    std::chrono::nanoseconds commit{0};
    std::chrono::nanoseconds rest{0};
};

// The most files of the batch after one that took `last`, the limit of that batch having been
// `limit`. A batch without files, or with no time of its own measured, leaves the limit as it
// was.
[[nodiscard]] std::size_t next_batch_files(std::size_t limit, const BatchTimes& last);

class BatchPace {
  public:
    // The most files the next batch is to take.
    [[nodiscard]] std::size_t most_files() const { return limit_; }
    // Told what a batch took, once it is done.
    void batch_done(const BatchTimes& times) { limit_ = next_batch_files(limit_, times); }

  private:
    std::size_t limit_ = kFewestBatchFiles;
};

}  // namespace dovrel::engine
