#include "cabinet/Convolution.h"
#include "concurrency/BackgroundCommandQueue.h"
#include "support/QueueDrain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace
{
using obx::concurrency::PostResult;

struct TestQueueTraits
{
    static constexpr std::size_t payloadBytes = 64;
    static constexpr int capacity = 1000;
    static constexpr auto postMode = obx::concurrency::CommandPostMode::neverWait;
    static const char* threadName() { return "Test command queue"; }
};
using TestQueue = obx::concurrency::BackgroundCommandQueue<TestQueueTraits>;

// Tells when it is destroyed: shows that a dropped command frees what it holds.
struct Probe
{
    explicit Probe(std::atomic<int>& counter) : destroyed(counter) {}
    ~Probe() { ++destroyed; }
    std::atomic<int>& destroyed;
};

TEST(BackgroundCommandQueueTest, RingTakes999CommandsWhileTheThreadIsHeld)
{
    // The real convolution queue: 400-byte slots, 1000 of them, one kept free.
    auto queue = cnv::Convolution::CommandQueue::getShared();
    ASSERT_TRUE(obx::test::waitForQueueToDrain(*queue));
    std::atomic<int> ran { 0 };
    {
        const juce::ScopedLock holdTheThread(queue->getLock());
        for (int i = 0; i < 999; ++i)
        {
            cnv::Convolution::Command command;
            command.emplace([&ran] { ++ran; });
            ASSERT_EQ(queue->push(command), PostResult::posted) << i;
            EXPECT_TRUE(command.isEmpty());
        }
        cnv::Convolution::Command refused;
        refused.emplace([&ran] { ran += 1000; });
        EXPECT_EQ(queue->push(refused), PostResult::full);
        EXPECT_FALSE(refused.isEmpty()); // the caller keeps a refused command

        // A delete that does not fit runs at once on the posting thread.
        EXPECT_EQ(queue->pushOrRunWhenFull(refused), PostResult::full);
        EXPECT_TRUE(refused.isEmpty());
        EXPECT_EQ(ran.load(), 1000);
    }
    ASSERT_TRUE(obx::test::waitForQueueToDrain(*queue));
    const juce::ScopedLock lastCommandFinished(queue->getLock());
    EXPECT_EQ(ran.load(), 1999);
}

TEST(BackgroundCommandQueueTest, CommandsRunInPostOrderOnTheQueueThread)
{
    auto queue = TestQueue::getShared();
    std::vector<int> order;
    std::atomic<int> onQueueThread { 0 };
    {
        const juce::ScopedLock holdTheThread(queue->getLock());
        for (int i = 0; i < 50; ++i)
        {
            TestQueue::Command command;
            command.emplace([&order, &onQueueThread, i, q = queue.get()] {
                order.push_back(i);
                onQueueThread += q->isOnQueueThread() ? 1 : 0;
            });
            ASSERT_EQ(queue->push(command), PostResult::posted);
        }
    }
    ASSERT_TRUE(obx::test::waitForQueueToDrain(*queue));
    const juce::ScopedLock lastCommandFinished(queue->getLock());
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[std::size_t(i)], i);
    EXPECT_EQ(onQueueThread.load(), 50);
    EXPECT_EQ(queue->getThreadName(), "Test command queue");
}

// The load-command pattern: a command that refers weakly to its target does nothing once the
// target is gone, and still frees what it carries.
TEST(BackgroundCommandQueueTest, CommandForADestroyedTargetIsFreedUnrun)
{
    auto queue = TestQueue::getShared();
    std::atomic<int> calls { 0 }, freed { 0 };
    auto target = std::make_shared<std::atomic<int>*>(&calls);
    {
        const juce::ScopedLock holdTheThread(queue->getLock());
        TestQueue::Command command;
        command.emplace(
            [weakTarget = std::weak_ptr<std::atomic<int>*>(target), payload = std::make_unique<Probe>(freed)] {
                if (auto alive = weakTarget.lock())
                    ++**alive;
            });
        ASSERT_EQ(queue->push(command), PostResult::posted);
        target.reset();
    }
    ASSERT_TRUE(obx::test::waitForQueueToDrain(*queue));
    const juce::ScopedLock lastCommandFinished(queue->getLock());
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(freed.load(), 1);
}

TEST(BackgroundCommandQueueTest, LastReleaseStopsTheThreadAndANewUserStartsAnother)
{
    std::atomic<int> ran { 0 }, freed { 0 };
    std::weak_ptr<TestQueue> first;
    {
        auto a = TestQueue::getShared();
        auto b = TestQueue::getShared();
        EXPECT_EQ(a, b); // one queue per process
        first = a;

        // A command that runs until the thread is asked to exit keeps the others waiting.
        std::atomic<bool> started { false };
        TestQueue::Command blocker;
        blocker.emplace([&started] {
            started = true;
            while (! juce::Thread::currentThreadShouldExit())
                juce::Thread::sleep(1);
        });
        ASSERT_EQ(a->push(blocker), PostResult::posted);
        while (! started)
            juce::Thread::sleep(1);

        for (int i = 0; i < 3; ++i)
        {
            TestQueue::Command command;
            command.emplace([&ran, probe = std::make_unique<Probe>(freed)] { ++ran; });
            ASSERT_EQ(a->push(command), PostResult::posted);
        }
        b.reset();
        // The last release stops the thread after the running command; waiting commands are
        // dropped unrun, freeing what they hold.
    }
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(freed.load(), 3);

    auto second = TestQueue::getShared();
    std::atomic<bool> ranOnNewThread { false };
    TestQueue::Command command;
    command.emplace([&ranOnNewThread, q = second.get()] {
        ranOnNewThread
            = q->isOnQueueThread() && juce::Thread::getCurrentThread()->getThreadName() == "Test command queue";
    });
    ASSERT_EQ(second->push(command), PostResult::posted);
    ASSERT_TRUE(obx::test::waitForQueueToDrain(*second));
    const juce::ScopedLock lastCommandFinished(second->getLock());
    EXPECT_TRUE(ranOnNewThread.load());
}

TEST(BackgroundCommandQueueTest, RunAllDrainsOnTheCallingThread)
{
    auto queue = TestQueue::getShared();
    std::atomic<int> onCaller { 0 };
    const auto caller = std::this_thread::get_id();
    const juce::ScopedLock holdTheThread(queue->getLock());
    for (int i = 0; i < 10; ++i)
    {
        TestQueue::Command command;
        command.emplace([&onCaller, caller] { onCaller += std::this_thread::get_id() == caller ? 1 : 0; });
        ASSERT_EQ(queue->push(command), PostResult::posted);
    }
    queue->runAll();
    EXPECT_EQ(onCaller.load(), 10);
    EXPECT_EQ(queue->getNumWaiting(), 0);
}

// A command that throws (an engine build out of memory) must not end the process-wide thread:
// every later command of every user still runs, and a drain on the caller's thread lets nothing
// escape into the host.
TEST(BackgroundCommandQueueTest, ACommandThatThrowsLeavesTheQueueRunning)
{
    auto queue = TestQueue::getShared();
    std::atomic<int> ran { 0 };
    for (int round = 0; round < 2; ++round)
    {
        TestQueue::Command failing;
        failing.emplace([] { throw std::bad_alloc(); });
        ASSERT_EQ(queue->push(failing), PostResult::posted);
        TestQueue::Command later;
        later.emplace([&ran] { ++ran; });
        ASSERT_EQ(queue->push(later), PostResult::posted);
    }
    ASSERT_TRUE(obx::test::waitForQueueToDrain(*queue, std::chrono::seconds(5)));
    EXPECT_EQ(ran.load(), 2);

    const juce::ScopedLock holdTheThread(queue->getLock());
    TestQueue::Command failing;
    failing.emplace([] { throw std::bad_alloc(); });
    ASSERT_EQ(queue->push(failing), PostResult::posted);
    TestQueue::Command later;
    later.emplace([&ran] { ++ran; });
    ASSERT_EQ(queue->push(later), PostResult::posted);
    EXPECT_NO_THROW(queue->runAll());
    EXPECT_EQ(ran.load(), 3);
    EXPECT_EQ(queue->getNumWaiting(), 0);
}
} // namespace
