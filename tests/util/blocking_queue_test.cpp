#include "util/blocking_queue.hpp"

#include <atomic>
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

// Values pushed together keep their place among single pushes, and wake every receiver
// waiting: two receivers asleep on an empty queue both get one of two values pushed at once.
TEST(BlockingQueue, ValuesPushedAllAtOnceKeepTheirOrderAndWakeEveryWaitingReceiver) {
    BlockingQueue<int> queue;
    std::vector<int> values{2, 3};
    ASSERT_TRUE(queue.push(1));
    ASSERT_TRUE(queue.push_all(values));
    EXPECT_TRUE(values.empty());
    ASSERT_TRUE(queue.push(4));
    for (int expected = 1; expected <= 4; ++expected)
        EXPECT_EQ(queue.pop(), expected);

    std::atomic<int> waiting = 0;
    std::atomic<int> received = 0;
    std::vector<std::jthread> receivers;
    for (int r = 0; r < 2; ++r)
        receivers.emplace_back([&] {
            ++waiting;
            if (queue.pop())
                ++received;
        });
    while (waiting < 2)
        std::this_thread::yield();
    values = {5, 6};
    ASSERT_TRUE(queue.push_all(values));
    receivers.clear();  // joins: each receiver was woken and took one
    EXPECT_EQ(received, 2);

    queue.close();
    values = {7};
    EXPECT_FALSE(queue.push_all(values));
    EXPECT_TRUE(values.empty());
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
