#include "util/blocking_queue.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

using dovrel::util::BlockingQueue;

TEST(BlockingQueue, KeepsOrderAcrossThreadsAndWakesAWaitingReceiver) {
    BlockingQueue<int> queue;
    std::vector<int> received;
    std::jthread receiver([&] {
        while (auto value = queue.pop())
            received.push_back(*value);
    });
    for (int i = 0; i < 10'000; ++i)
        ASSERT_TRUE(queue.push(i));
    queue.close();
    receiver.join();
    ASSERT_EQ(received.size(), 10'000u);
    for (int i = 0; i < 10'000; ++i)
        ASSERT_EQ(received[i], i);
}

TEST(BlockingQueue, ClosingRefusesPushesButLetsReceiversDrain) {
    BlockingQueue<int> queue;
    ASSERT_TRUE(queue.push(1));
    ASSERT_TRUE(queue.push(2));
    queue.close();
    queue.close();
    EXPECT_FALSE(queue.push(3));
    EXPECT_EQ(queue.pop(), 1);
    EXPECT_EQ(queue.pop_for(std::chrono::seconds(10)), 2);
    EXPECT_EQ(queue.pop(), std::nullopt);
}

TEST(BlockingQueue, AStopRequestEndsAWaitWhateverIsQueued) {
    BlockingQueue<int> queue;
    std::stop_source stop;
    std::optional<int> got = 7;
    std::jthread receiver([&] { got = queue.pop(stop.get_token()); });
    stop.request_stop();
    receiver.join();
    EXPECT_EQ(got, std::nullopt);

    ASSERT_TRUE(queue.push(5));
    EXPECT_EQ(queue.pop(stop.get_token()), std::nullopt);  // stopped already
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.pop_for(std::chrono::milliseconds(1)), 5);
    EXPECT_EQ(queue.pop_for(std::chrono::milliseconds(1)), std::nullopt);  // timed out
}
