/*
 * Tests run_joined_with_stack, which runs a body on a new thread with a chosen stack size and
 * waits for it. It returns success or an error variant that tells a thread that never started from
 * one ended by an exception.
 */
#include "shell/stack_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <thread>

namespace {

using namespace dovrel::shell;

TEST(StackThread, RunsTheBodyOnAnotherThreadWithTheStackAskedForAndJoinsIt) {
    std::size_t stack = 0;
    std::thread::id ran_on;
    const auto joined = run_joined_with_stack(kContextStackBytes, [&] {
        ran_on = std::this_thread::get_id();
        pthread_attr_t attributes;
        // pthread_getattr_np reports the running thread's own attributes, so the size read back is
        // the stack it really got; a failed ASSERT here leaves only the lambda.
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
    });
    ASSERT_TRUE(joined);
    EXPECT_NE(ran_on, std::this_thread::get_id());
    // This holds only if kContextStackBytes comes to at least 8 MiB.
    EXPECT_GE(stack, std::size_t{8} * 1024 * 1024);
}

TEST(StackThread, AnExceptionEndsTheThreadAbnormallyNotTheProcess) {
    const auto joined =
        run_joined_with_stack(kContextStackBytes, [] { throw std::runtime_error("parse failed"); });
    ASSERT_FALSE(joined);
    const auto* abnormal = std::get_if<ThreadEndedAbnormally>(&joined.error());
    ASSERT_NE(abnormal, nullptr);
    EXPECT_EQ(abnormal->what, "parse failed");
}

TEST(StackThread, AStackTheSystemRefusesIsReportedWithItsError) {
    // Below the minimum stack, the attributes refuse the size.
    const auto joined = run_joined_with_stack(1, [] {});
    ASSERT_FALSE(joined);
    const auto* refused = std::get_if<ThreadNotStarted>(&joined.error());
    ASSERT_NE(refused, nullptr);
    // The error carries the errno-style code the stack size was refused with.
    EXPECT_EQ(refused->error, EINVAL);
}

}  // namespace
