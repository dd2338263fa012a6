// When the questions of notifier_holds are answered: once everything the system held when the
// reading thread began their round has been read, and not before.

#include "watcher/read_sync.hpp"

#include <gtest/gtest.h>

namespace dovrel::watcher::detail {
namespace {

TEST(ReadSync, AQuestionIsAnsweredOnceWhatWasQueuedBeforeItIsRead) {
    ReadSync sync;
    const auto first = sync.ask();
    EXPECT_FALSE(sync.finish(0)) << "no round begun";
    EXPECT_FALSE(sync.done(first));

    sync.begin(100, 50);             // 100 bytes read, 50 held by the system
    const auto second = sync.ask();  // asked during the round: waits for the next
    EXPECT_FALSE(sync.finish(120));
    EXPECT_FALSE(sync.done(first));
    EXPECT_TRUE(sync.finish(150));
    EXPECT_TRUE(sync.done(first));
    EXPECT_FALSE(sync.done(second));
    EXPECT_FALSE(sync.finish(150)) << "a round ends once";

    sync.begin(150, 0);  // nothing held: answered by the next read, even an empty one
    EXPECT_TRUE(sync.finish(150));
    EXPECT_TRUE(sync.done(second));

    sync.begin(150, 10);  // nothing asked: no round
    EXPECT_FALSE(sync.finish(1'000));
}

}  // namespace
}  // namespace dovrel::watcher::detail
