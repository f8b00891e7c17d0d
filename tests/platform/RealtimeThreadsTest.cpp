/*
 * Tests how startRealtimeThreadWithFallback steps down through priorities and what it does when
 * none is granted. A replaceable starter records each priority tried and decides whether to refuse
 * it, while CountingThread raises a flag from run to prove that a thread really started. The last
 * test uses the real starter and accepts either outcome.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/RealtimeThreads.h"

namespace
{
class CountingThread final : public juce::Thread
{
public:
    CountingThread() : juce::Thread("obx test thread") {}
    // Stopped here because run uses ran, a member that is destroyed before the base class
    // destructor runs.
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
    // At most 400 sleeps of 5 ms, about 2 seconds.
    for (int i = 0; i < 400 && ! flag; ++i)
        juce::Thread::sleep(5);
    return flag;
}
}

TEST(RealtimeThreads, RefusedRealtimeStartFallsBackToAHighestPriorityThread)
{
    std::vector<int> attempts;
    obx::platform::setRealtimeStarterForTests([&attempts](juce::Thread&, int priority) {
        attempts.push_back(priority);
        return false;
    });

    CountingThread thread;
    EXPECT_TRUE(obx::platform::startRealtimeThreadWithFallback(thread, 2));
    // The starter refers to a local vector, so it is removed before the test ends.
    obx::platform::setRealtimeStarterForTests(nullptr);

    // From 2 down to 0, one attempt each; the thread then runs without real-time scheduling.
    EXPECT_EQ(attempts, (std::vector<int> { 2, 1, 0 }));
    EXPECT_TRUE(waitUntil(thread.ran));
    EXPECT_FALSE(thread.isRealtime());
}

// A system that caps real-time priorities below the one asked for still gets a real-time
// thread, at the highest priority it grants.
TEST(RealtimeThreads, ARefusedPriorityStepsDownToTheHighestGranted)
{
    std::vector<int> attempts;
    obx::platform::setRealtimeStarterForTests([&attempts](juce::Thread& thread, int priority) {
        attempts.push_back(priority);
        // Refuses 10, 9 and 8 and accepts 7, where the attempts must stop.
        if (priority > 7)
            return false;
        juce::Thread::RealtimeOptions options;
        options.priority = 0;
        // The plain start lets the test pass on a system that grants no real-time threads.
        return thread.startRealtimeThread(options) || thread.startThread();
    });

    CountingThread thread;
    EXPECT_TRUE(obx::platform::startRealtimeThreadWithFallback(thread, 10));
    obx::platform::setRealtimeStarterForTests(nullptr);

    EXPECT_EQ(attempts, (std::vector<int> { 10, 9, 8, 7 }));
    EXPECT_TRUE(waitUntil(thread.ran));
}

TEST(RealtimeThreads, StartsOnceWhetherOrNotTheSystemGrantsRealtime)
{
    CountingThread thread;
    EXPECT_TRUE(obx::platform::startRealtimeThreadWithFallback(thread, 10));
    EXPECT_TRUE(waitUntil(thread.ran));
    // The thread is still running, so the second call has to report success for it.
    EXPECT_TRUE(obx::platform::startRealtimeThreadWithFallback(thread, 10));
    EXPECT_TRUE(thread.isThreadRunning());
}
