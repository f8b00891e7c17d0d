#include <gtest/gtest.h>

#include <atomic>

#include "platform/RealtimeThreads.h"

namespace
{
class CountingThread final : public juce::Thread
{
public:
    CountingThread() : juce::Thread("obx test thread") {}
    ~CountingThread() override { stopThread(2000); }

    void run() override
    {
        ran = true;
        while (! threadShouldExit())
            wait(5);
    }

    std::atomic<bool> ran { false };
};

bool waitUntil(const std::atomic<bool>& flag)
{
    for (int i = 0; i < 400 && ! flag; ++i)
        juce::Thread::sleep(5);
    return flag;
}
}

TEST(RealtimeThreads, RefusedRealtimeStartFallsBackToAHighestPriorityThread)
{
    int attempts = 0;
    obx::platform::setRealtimeStarterForTests([&attempts](juce::Thread&) {
        ++attempts;
        return false;
    });

    CountingThread thread;
    EXPECT_TRUE(obx::platform::startRealtimeThreadWithFallback(thread));
    obx::platform::setRealtimeStarterForTests(nullptr);

    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(waitUntil(thread.ran));
    EXPECT_FALSE(thread.isRealtime());
}

TEST(RealtimeThreads, StartsOnceWhetherOrNotTheSystemGrantsRealtime)
{
    CountingThread thread;
    EXPECT_TRUE(obx::platform::startRealtimeThreadWithFallback(thread));
    EXPECT_TRUE(waitUntil(thread.ran));
    EXPECT_TRUE(obx::platform::startRealtimeThreadWithFallback(thread));
    EXPECT_TRUE(thread.isThreadRunning());
}
