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

// A receiver that takes values in runs gets each value once and in order, whatever the runs'
// sizes: a run taken now gives what is queued (no more than asked, nothing when empty, with no
// wait), and a run waited for gives what is queued once something is, no more than asked.
TEST(BlockingQueue, RunsTakenAtOnceKeepTheOrderAndTakeOnlyWhatIsThere) {
    BlockingQueue<int> queue;
    std::vector<int> out;
    EXPECT_EQ(queue.take_now(out, 10), 0u);
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(queue.push(i));
    EXPECT_EQ(queue.take_now(out, 3), 3u);
    EXPECT_EQ(out, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(queue.take_now(out, 10), 2u);
    EXPECT_EQ(out, (std::vector<int>{1, 2, 3, 4, 5}));
    for (int i = 6; i <= 10; ++i)
        ASSERT_TRUE(queue.push(i));
    ASSERT_TRUE(queue.pop_some(out, 3));
    EXPECT_EQ(out.size(), 8u);
    ASSERT_TRUE(queue.pop_some(out, 10));
    EXPECT_EQ(out, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    std::vector<int> received;
    std::jthread receiver([&] {
        std::vector<int> run;
        while (queue.pop_some(run, 3)) {
            EXPECT_FALSE(run.empty());
            EXPECT_LE(run.size(), 3u);
            received.insert(received.end(), run.begin(), run.end());
            run.clear();
        }
        EXPECT_TRUE(run.empty());
    });
    for (int i = 0; i < 10'000; ++i) {
        if (i % 7 == 0) {
            std::vector<int> together{i};
            ASSERT_TRUE(queue.push_all(together));
        } else {
            ASSERT_TRUE(queue.push(i));
        }
    }
    queue.close();
    receiver.join();
    ASSERT_EQ(received.size(), 10'000u);
    for (int i = 0; i < 10'000; ++i)
        ASSERT_EQ(received[i], i);
    out.clear();
    EXPECT_FALSE(queue.pop_some(out, 10));
    EXPECT_EQ(queue.take_now(out, 10), 0u);
}
