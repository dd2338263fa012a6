#include "engine/batch_pace.hpp"

#include <algorithm>

namespace dovrel::engine {

std::size_t next_batch_files(std::size_t limit, const BatchTimes& last) {
    limit = std::clamp(limit, kFewestBatchFiles, kMostBatchFiles);
    if (last.files == 0 || last.rest.count() <= 0)
        return limit;
    // The files whose own time is kCommitShare times the commit's, at the cost per file seen.
    const double per_file =
        static_cast<double>(last.rest.count()) / static_cast<double>(last.files);
    const double wanted =
        static_cast<double>(kCommitShare) * static_cast<double>(last.commit.count()) / per_file;
    const double lowest = static_cast<double>(std::max(limit / 2, kFewestBatchFiles));
    const double highest = static_cast<double>(std::min(limit * 2, kMostBatchFiles));
    return static_cast<std::size_t>(std::clamp(wanted, lowest, highest));
}

}  // namespace dovrel::engine
