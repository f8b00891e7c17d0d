/*
 * Checks that requests made on the message thread or on another thread end in a call to
 * handleAsyncUpdate, with the test's own thread pumping messages so that delivery can happen.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "concurrency/PolledAsyncUpdater.h"
#include "support/MessagePump.h"

namespace
{
struct CountingUpdater : obx::concurrency::PolledAsyncUpdater
{
    void handleAsyncUpdate() override { ++updates; }
    std::atomic<int> updates { 0 };
};
}

TEST(PolledAsyncUpdater, RequestsFromOtherThreadsArriveOnTheMessageThreadCoalesced)
{
    CountingUpdater updater;
    std::thread audio([&] {
        for (int i = 0; i < 50; ++i)
            updater.requestAsyncUpdate();
    });
    audio.join();

    // Nothing was posted: only the timer delivers what another thread asked for.
    obx::test::pumpMessages();
    // The timer may already have come due while pumping, so one update is allowed here but a
    // second is not.
    EXPECT_LE(updater.updates.load(), 1);

    obx::test::pumpMessagesFor(100);
    EXPECT_EQ(updater.updates.load(), 1);
}

TEST(PolledAsyncUpdater, MessageThreadRequestsAreDeliveredWithoutWaitingForTheTimer)
{
    CountingUpdater updater;
    updater.requestAsyncUpdate();
    obx::test::pumpMessages();
    EXPECT_EQ(updater.updates.load(), 1);

    std::thread other([&] { updater.requestAsyncUpdate(); });
    other.join();
    // Runs the pending request at once, without pumping.
    updater.deliverRequestedUpdate();
    EXPECT_EQ(updater.updates.load(), 2);
}
