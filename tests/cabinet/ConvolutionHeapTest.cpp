// The convolution front end where the heap tells what happened: a load that runs against a
// convolution that is gone, and an engine build that runs out of memory.

#include "cabinet/Convolution.h"
#include "models/HeapCallCounter.h"
#include "support/QueueDrain.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 64;
constexpr int fadeLength = 2400;
// Larger than anything a build of the small responses below allocates.
constexpr std::size_t largeBytes = std::size_t(1) << 20;
constexpr int largeResponseLength = 1 << 19; // 2 MiB of samples

juce::dsp::ProcessSpec monoSpec()
{
    return { rate, static_cast<juce::uint32>(blockSize), 1 };
}

juce::AudioBuffer<float> constantResponse(int length, float value)
{
    juce::AudioBuffer<float> response(1, length);
    juce::FloatVectorOperations::fill(response.getWritePointer(0), value, length);
    return response;
}

// Feeds a constant 1.0 until every waiting engine is built and faded in; returns the last output.
float settledGain(cnv::Convolution& convolution)
{
    auto queue = cnv::Convolution::CommandQueue::getShared();
    EXPECT_TRUE(obx::test::waitForQueueToDrain(*queue, std::chrono::seconds(5)));
    std::vector<float> block(static_cast<std::size_t>(blockSize));
    for (int done = 0; done < 2 * fadeLength + blockSize; done += blockSize)
    {
        std::fill(block.begin(), block.end(), 1.0f);
        convolution.process(block.data(), blockSize);
    }
    return block.back();
}

// A load whose convolution was destroyed before it ran leaves the ring through the queue thread
// and builds nothing; the same load for a living convolution builds an engine from its response.
TEST(ConvolutionHeap, LoadForADestroyedConvolutionRunsAndBuildsNothing)
{
    auto queue = cnv::Convolution::CommandQueue::getShared();
    for (const bool destroyFirst : { true, false })
    {
        SCOPED_TRACE(destroyFirst ? "destroyed" : "alive");
        auto response = constantResponse(largeResponseLength, 1e-6f);
        auto convolution = std::make_unique<cnv::Convolution>();
        convolution->prepare(monoSpec());
        {
            const juce::ScopedLock holdTheThread(queue->getLock());
            convolution->loadImpulseResponse(std::move(response), rate);
            ASSERT_EQ(queue->getNumWaiting(), 1);
            if (destroyFirst)
                convolution.reset();
        }
        const obx::test::ScopedLargeAllocationCounter builds(largeBytes);
        ASSERT_TRUE(obx::test::waitForQueueToDrain(*queue));
        EXPECT_EQ(queue->getNumWaiting(), 0);
        if (destroyFirst)
            EXPECT_EQ(builds.getCount(), 0);
        else
            EXPECT_GT(builds.getCount(), 0);
    }
}

// An engine build that runs out of memory is a failed build: the response is dropped, the
// current engine keeps playing, and the shared thread goes on with the next load. A drain on the
// preparing thread keeps it inside too.
TEST(ConvolutionHeap, ABuildOutOfMemoryKeepsTheCurrentEngineAndTheQueueRunning)
{
    auto queue = cnv::Convolution::CommandQueue::getShared();
    cnv::Convolution convolution;
    convolution.prepare(monoSpec());
    convolution.loadImpulseResponse(constantResponse(1, 0.5f), rate);
    ASSERT_NEAR(settledGain(convolution), 0.5f, 1e-5f);

    {
        auto response = constantResponse(largeResponseLength, 1e-6f);
        const obx::test::ScopedAllocationFailure outOfMemory(largeBytes);
        convolution.loadImpulseResponse(std::move(response), rate);
        ASSERT_TRUE(obx::test::waitForQueueToDrain(*queue, std::chrono::seconds(5)));
    }
    EXPECT_NEAR(settledGain(convolution), 0.5f, 1e-5f);
    // The failed response was dropped: a prepare builds from the one before.
    convolution.prepare(monoSpec());
    EXPECT_NEAR(settledGain(convolution), 0.5f, 1e-5f);

    {
        auto response = constantResponse(largeResponseLength, 1e-6f);
        const juce::ScopedLock holdTheThread(queue->getLock());
        const obx::test::ScopedAllocationFailure outOfMemory(largeBytes);
        convolution.loadImpulseResponse(std::move(response), rate);
        EXPECT_NO_THROW(convolution.prepare(monoSpec()));
    }
    EXPECT_NEAR(settledGain(convolution), 0.5f, 1e-5f);

    convolution.loadImpulseResponse(constantResponse(1, 0.25f), rate);
    EXPECT_NEAR(settledGain(convolution), 0.25f, 1e-5f);
}
} // namespace
