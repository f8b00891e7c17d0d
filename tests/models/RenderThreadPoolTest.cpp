#include "AmpStageSupport.h"

#include "models/RenderThreadPool.h"
#include "platform/RealtimeThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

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

struct RealtimeRefused
{
    RealtimeRefused()
    {
        obx::platform::setRealtimeStarterForTests([](juce::Thread&) { return false; });
    }
    ~RealtimeRefused() { obx::platform::setRealtimeStarterForTests(nullptr); }
};

// Where the system refuses real-time priority (as CI machines do) the render threads still
// start and take jobs, so the two models of a pair render at the same time.
TEST(RenderThreadPool, JobsRunConcurrentlyWhenRealtimePriorityIsRefused)
{
    ASSERT_EQ(Renderer::getNumPoolThreads(), 0);
    const auto threadsBefore = amptest::countThreads();
    const RealtimeRefused refused;

    RendezvousRenderer work;
    Renderer renderer(work);
    const auto threads = Renderer::getNumPoolThreads();
    EXPECT_EQ(threads, std::max(1, juce::SystemStats::getNumCpus() - 1));
    EXPECT_EQ(amptest::waitForThreadCount(threadsBefore + threads), threadsBefore + threads);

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
    const auto threadsBefore = amptest::countThreads();
    RendezvousRenderer work;
    auto first = std::make_unique<Renderer>(work);
    auto second = std::make_unique<Renderer>(work);
    const auto threads = Renderer::getNumPoolThreads();
    ASSERT_GT(threads, 0);

    first.reset();
    EXPECT_EQ(Renderer::getNumPoolThreads(), threads);
    EXPECT_EQ(amptest::waitForThreadCount(threadsBefore + threads), threadsBefore + threads);

    second.reset();
    EXPECT_EQ(Renderer::getNumPoolThreads(), 0);
    EXPECT_EQ(amptest::waitForThreadCount(threadsBefore), threadsBefore) << "every render thread has ended";

    Renderer again(work);
    EXPECT_EQ(Renderer::getNumPoolThreads(), threads);
    juce::AudioBuffer<float> buffer(2, 8);
    buffer.clear();
    again.renderInPlace(buffer, 8);
    EXPECT_EQ(buffer.getSample(1, 7), 2.0f);
}
} // namespace
