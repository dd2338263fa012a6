// How the size of the next batch follows what the last one took.

#include "engine/batch_pace.hpp"

#include <gtest/gtest.h>

namespace dovrel::engine {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(BatchPace, TheNextBatchMakesItsCommitATenthOfItsTime) {
    struct Case {
        const char* name;
        std::size_t limit;
        BatchTimes last;
        std::size_t next;
    };
    for (const Case& c : {
             // 100 renames of 20 us against a commit of 10 ms (a disk): 5,000 would make the
             // commit a tenth, but a batch grows at most twofold.
             Case{"a dear commit grows the batch",
                  100,
                  {100, milliseconds(10), milliseconds(2)},
                  200},
             Case{"up to the most", 1'600, {1'600, milliseconds(40), milliseconds(32)}, 2'000},
             Case{"as many as make the commit a tenth",
                  400,
                  {400, microseconds(1'200), microseconds(20 * 400)},
                  600},
             // Copies flushed one by one (4 ms each) against the same commit: the fewest.
             Case{"a cheap commit keeps the fewest",
                  100,
                  {100, milliseconds(10), milliseconds(400)},
                  100},
             Case{"and shrinks a batch by half at most",
                  2'000,
                  {2'000, milliseconds(1), milliseconds(400)},
                  1'000},
             Case{"a short batch counts by its own files",
                  800,
                  {10, milliseconds(10), microseconds(200)},
                  1'600},
             Case{"a batch of no files changes nothing", 400, {0, milliseconds(10), {}}, 400},
             Case{"nor one with no time of its own", 400, {50, milliseconds(10), {}}, 400},
         }) {
        EXPECT_EQ(next_batch_files(c.limit, c.last), c.next) << c.name;
    }
}

TEST(BatchPace, StartsAtTheFewestAndLearnsFromEachBatch) {
    BatchPace pace;
    EXPECT_EQ(pace.most_files(), kFewestBatchFiles);
    for (int batch = 0; batch < 10; ++batch)
        pace.batch_done(BatchTimes{pace.most_files(), milliseconds(20), milliseconds(1)});
    EXPECT_EQ(pace.most_files(), kMostBatchFiles);
    pace.batch_done(BatchTimes{kMostBatchFiles, microseconds(10), milliseconds(100)});
    EXPECT_EQ(pace.most_files(), kMostBatchFiles / 2);
}

}  // namespace
}  // namespace dovrel::engine
