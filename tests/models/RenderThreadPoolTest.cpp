#include "AmpStageSupport.h"

#include "models/RenderThreadPool.h"
#include "platform/RealtimeThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using Renderer = nmdl::ModelRenderer<float>;

bool waitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Each of its two jobs waits (up to five seconds) until the other one has started: both see
// each other only when they run at the same time on two threads.
struct RendezvousRenderer final : nmdl::IModelRenderer<float>
{
    std::atomic<int> started { 0 };
    std::atomic<int> sawTheOther { 0 };
    std::atomic<std::thread::id> threads[2];

    int getNumJobs() const override { return 2; }

    void render(int job, const float*, float* output, int numSamples) override
    {
        threads[job] = std::this_thread::get_id();
        ++started;
        if (waitFor([this] { return started.load() == 2; }))
            ++sawTheOther;
        for (int i = 0; i < numSamples; ++i)
            output[i] += static_cast<float>(job + 1);
    }
};

// The system's answer to every real-time start, with the priorities the pool asked for.
struct RealtimeRefused
{
    RealtimeRefused()
    {
        obx::platform::setRealtimeStarterForTests([this](juce::Thread&, int priority) {
            const std::lock_guard<std::mutex> lock(priorityLock);
            priorities.push_back(priority);
            return false;
        });
    }
    ~RealtimeRefused() { obx::platform::setRealtimeStarterForTests(nullptr); }

    std::mutex priorityLock;
    std::vector<int> priorities;
};

// Where the system refuses real-time priority (as CI machines do) the render threads still
// start and take jobs, so the two models of a pair render at the same time.
TEST(RenderThreadPool, JobsRunConcurrentlyWhenRealtimePriorityIsRefused)
{
    ASSERT_EQ(Renderer::getNumPoolThreads(), 0);
    const auto threadsBefore = amptest::threadIds();
    RealtimeRefused refused;

    RendezvousRenderer work;
    Renderer renderer(work);
    const auto threads = Renderer::getNumPoolThreads();
    EXPECT_EQ(threads, std::max(1, juce::SystemStats::getNumCpus() - 1));
    EXPECT_EQ(amptest::waitForThreadsSince(threadsBefore, threads), threads);
    {
        // Each thread asked first for the top of the real-time range.
        const std::lock_guard<std::mutex> lock(refused.priorityLock);
        EXPECT_EQ(std::count(refused.priorities.begin(), refused.priorities.end(), 10), threads);
    }

    juce::AudioBuffer<float> buffer(2, 32);
    buffer.clear();
    renderer.renderInPlace(buffer, 32);

    EXPECT_EQ(work.sawTheOther.load(), 2);
    EXPECT_NE(work.threads[0].load(), work.threads[1].load());
    // Each job rendered its own channel in place.
    EXPECT_EQ(buffer.getSample(0, 31), 1.0f);
    EXPECT_EQ(buffer.getSample(1, 31), 2.0f);
}

TEST(RenderThreadPool, LastUserStopsThePoolAndANewOneStartsAnother)
{
    ASSERT_EQ(Renderer::getNumPoolThreads(), 0);
    const auto threadsBefore = amptest::threadIds();
    RendezvousRenderer work;
    auto first = std::make_unique<Renderer>(work);
    auto second = std::make_unique<Renderer>(work);
    const auto threads = Renderer::getNumPoolThreads();
    ASSERT_GT(threads, 0);

    first.reset();
    EXPECT_EQ(Renderer::getNumPoolThreads(), threads);
    EXPECT_EQ(amptest::waitForThreadsSince(threadsBefore, threads), threads);

    second.reset();
    EXPECT_EQ(Renderer::getNumPoolThreads(), 0);
    EXPECT_EQ(amptest::waitForThreadsSince(threadsBefore, 0), 0) << "every render thread has ended";

    Renderer again(work);
    EXPECT_EQ(Renderer::getNumPoolThreads(), threads);
    juce::AudioBuffer<float> buffer(2, 8);
    buffer.clear();
    again.renderInPlace(buffer, 8);
    EXPECT_EQ(buffer.getSample(1, 7), 2.0f);
}
} // namespace
