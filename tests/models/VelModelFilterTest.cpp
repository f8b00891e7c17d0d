/*
 * Tests how a model filter swaps engines while audio runs. A load goes out as a command on a
 * shared queue, the command thread builds the engine, and a later process call picks it up and
 * fades to it. The tests set the order of the two threads by hand: waitForCommandQueue lets the
 * command thread catch up, and holding the queue's lock stops it. The live engine count shows
 * whether a replaced engine is gone. That count is shared by the whole process, so an engine left
 * over from elsewhere would upset it.
 */
#include "AmpStageSupport.h"

#include "models/ModelEngine.h"
#include "models/VelModelFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using Queue = nmdl::AmpCommandQueue;
using obx::concurrency::PostResult;

// One model filter on the shared queue; a constant input of 1 makes the output the engine's gain.
struct FilterRig
{
    // Declared before the filter, which is built from it; members are destroyed in reverse order,
    // so the filter goes first.
    std::shared_ptr<Queue> queue = Queue::getShared();
    std::unique_ptr<nmdl::VelModelFilter> filter = std::make_unique<nmdl::VelModelFilter>(*queue);
    double rate;
    int blockSize;

    FilterRig(double sampleRate, int maxBlock) : rate(sampleRate), blockSize(maxBlock)
    {
        filter->prepare({ rate, static_cast<juce::uint32>(blockSize), 1 });
    }

    void load(const juce::MemoryBlock& data)
    {
        // The filter gets its own copy of the data, so a test may load a temporary or use the same
        // block again.
        filter->getEngineQueue().loadModel(std::make_unique<juce::MemoryBlock>(data), 0.0f);
    }

    void loadAndBuild(const juce::MemoryBlock& data)
    {
        load(data);
        // A failed ASSERT returns from this helper alone; the calling test carries on. Success
        // means that the build has run, not that the engine plays: that takes a later process
        // call.
        ASSERT_TRUE(amptest::waitForCommandQueue());
    }

    // Appends numSamples of output for a constant input of 1, in blocks.
    void run(std::vector<float>& out, int numSamples, float input = 1.0f)
    {
        for (int done = 0; done < numSamples;)
        {
            // The last block may be shorter: 1000 samples at a block size of 128 run as seven full
            // blocks and one of 104. Block borders matter to the tests, because a waiting engine
            // is picked up at the start of a block.
            const auto n = std::min(blockSize, numSamples - done);
            std::vector<float> block(static_cast<std::size_t>(n), input);
            filter->process(block.data(), block.data(), n, 1.0f);
            out.insert(out.end(), block.begin(), block.end());
            done += n;
        }
    }
};

// One capture of gain g: at morph position 1 the engine plays g times its input.
juce::MemoryBlock gain(float g, double modelRate = 48000.0)
{
    return amptest::gainContainer({ g }, modelRate);
}

// Call this with the queue's lock held. Otherwise the command thread may drain commands while the
// loop adds them, and the ring need not be full on return.
void fillTheRing(Queue& queue)
{
    while (queue.getNumWaiting() < Queue::maxWaiting)
    {
        Queue::Command noOp;
        noOp.emplace([] {});
        ASSERT_EQ(queue.push(noOp), PostResult::posted);
    }
}

TEST(VelModelFilter, FirstEngineFadesInFromTheDrySignalOverFiftyMilliseconds)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        FilterRig rig(rate, 64);
        const auto length = static_cast<int>(std::floor(rate * 0.05));
        ASSERT_EQ(rig.filter->getCrossfadeLength(), length);

        std::vector<float> out;
        rig.run(out, 100);
        EXPECT_EQ(out.back(), 1.0f) << "no engine: the block passes";

        rig.loadAndBuild(gain(0.25f, rate)); // at the host rate: no resampler in the way
        out.clear();
        rig.run(out, length + 200);
        // Dry weight w falls from 1 to 0: output = w + 0.25 (1 - w).
        const auto expectedAt = [length](int i) { return 0.25f + 0.75f * (1.0f - static_cast<float>(i + 1) / length); };
        // At 48 kHz the length is 2400, so sample 0 is near 0.99969, sample 1200 near 0.62469 and
        // sample 2398 near 0.25031.
        for (const int i : { 0, length / 2, length - 2 })
            EXPECT_NEAR(out[static_cast<std::size_t>(i)], expectedAt(i), 1e-4f) << rate << " @" << i;
        EXPECT_GT(out[static_cast<std::size_t>(length - 2)], 0.25f);
        // The weight uses i + 1, so it reaches zero on the last fade sample, not one after it, and
        // the gain must then be exact.
        EXPECT_EQ(out[static_cast<std::size_t>(length - 1)], 0.25f) << rate;
        EXPECT_EQ(out.back(), 0.25f);
        EXPECT_FALSE(rig.filter->isCrossfading());
    }
}

TEST(VelModelFilter, NewerEngineDuringTheFirstFadeRestartsIt)
{
    FilterRig rig(48000.0, 100);
    rig.loadAndBuild(gain(0.25f));
    std::vector<float> out;
    rig.run(out, 1000); // the first fade is 1000 of 2400 samples in

    // The output stood at 0.25 + 0.75 x 1400/2400 = 0.6875 here. The new fade starts from the old
    // engine's 0.25 instead, with no dry signal left in it.
    rig.loadAndBuild(gain(0.5f));
    out.clear();
    rig.run(out, 2500);
    // The half-faded engine becomes the previous one at full weight and the fade starts again.
    EXPECT_NEAR(out[0], 0.25f + 0.25f / 2400.0f, 1e-6f);
    EXPECT_GT(out[2398], 0.5f - 0.25f / 2400.0f - 1e-6f);
    EXPECT_LT(out[2398], 0.5f);
    EXPECT_EQ(out[2399], 0.5f);
    // The deletion is itself a command, so the count is reliable only after the queue has run.
    ASSERT_TRUE(amptest::waitForCommandQueue());
    EXPECT_EQ(nmdl::ModelEngine::getNumLiveEngines(), 1) << "the retired engine is deleted";
}

TEST(VelModelFilter, EngineBuiltDuringAFadeWaitsForItsEnd)
{
    FilterRig rig(48000.0, 100);
    rig.loadAndBuild(gain(0.25f));
    std::vector<float> out;
    rig.run(out, 3000);

    rig.loadAndBuild(gain(0.5f));
    out.clear();
    rig.run(out, 100); // the fade to 0.5 starts
    rig.loadAndBuild(gain(1.0f));
    // With the 100 samples before, this makes 2500. The fade covers samples 0 to 2399, which is 24
    // whole blocks, so sample 2400 opens a block and can start the next fade.
    rig.run(out, 2400);
    EXPECT_EQ(out[2399], 0.5f) << "the fade to 0.5 ran to its end undisturbed";
    EXPECT_NEAR(out[2400], 0.5f + 0.5f / 2400.0f, 1e-6f) << "the newest engine fades in from the next block";
    rig.run(out, 2400);
    EXPECT_EQ(out.back(), 1.0f);
}

TEST(VelModelFilter, UnreadableDataKeepsTheCurrentEngineAndDropsAPendingOne)
{
    FilterRig rig(48000.0, 128);
    rig.loadAndBuild(gain(0.25f));
    std::vector<float> out;
    rig.run(out, 4800);
    ASSERT_EQ(out.back(), 0.25f);

    // The size is passed explicitly because the bytes contain zeros, which would end a C string
    // early.
    const juce::MemoryBlock garbage("BVFW\x01\x02\x00\x00\x00garbage", 16);
    rig.loadAndBuild(gain(0.5f)); // pending, not taken yet
    rig.loadAndBuild(garbage);
    out.clear();
    rig.run(out, 4800);
    EXPECT_FALSE(rig.filter->isCrossfading());
    // The first sample is checked as well as the last: a fade towards the dropped 0.5 engine would
    // already show here.
    EXPECT_EQ(out.front(), 0.25f);
    EXPECT_EQ(out.back(), 0.25f);
    EXPECT_EQ(nmdl::ModelEngine::getNumLiveEngines(), 1);
}

TEST(VelModelFilter, LoadThatDoesNotFitStaysParkedAndIsPostedLater)
{
    FilterRig rig(48000.0, 128);
    std::vector<float> out;
    {
        // Holding the queue's lock keeps the command thread from running anything.
        const juce::ScopedLock holdTheThread(rig.queue->getLock());
        fillTheRing(*rig.queue);
        rig.load(gain(0.5f));
        EXPECT_EQ(rig.queue->getNumWaiting(), Queue::maxWaiting) << "the ring was full: nothing posted";
        rig.run(out, 512);
    }
    // The lock must be released by now, since the wait depends on the command thread running.
    ASSERT_TRUE(amptest::waitForCommandQueue());
    EXPECT_FALSE(rig.filter->hasEngine()) << "the parked load is posted by the next block, not before";

    rig.run(out, 128); // posts it
    ASSERT_TRUE(amptest::waitForCommandQueue());
    out.clear();
    // Covers the 2400-sample fade with one block to spare.
    rig.run(out, 2400 + 128);
    EXPECT_TRUE(rig.filter->hasEngine());
    EXPECT_EQ(out.back(), 0.5f);
}

TEST(VelModelFilter, NewerLoadReplacesAParkedOne)
{
    FilterRig rig(48000.0, 128);
    std::vector<float> out;
    {
        const juce::ScopedLock holdTheThread(rig.queue->getLock());
        fillTheRing(*rig.queue);
        rig.load(gain(0.5f));
        // Both loads meet a full ring, so the second finds the first still parked.
        rig.load(gain(0.75f));
    }
    ASSERT_TRUE(amptest::waitForCommandQueue());
    rig.run(out, 128);
    ASSERT_TRUE(amptest::waitForCommandQueue());
    rig.run(out, 4800);
    EXPECT_EQ(out.back(), 0.75f);
    EXPECT_EQ(nmdl::ModelEngine::getNumLiveEngines(), 1);
}

TEST(VelModelFilter, RetiredEngineIsDeletedAtOnceWhenTheQueueIsFull)
{
    FilterRig rig(48000.0, 128);
    std::vector<float> out;
    rig.loadAndBuild(gain(0.25f));
    rig.run(out, 4800);
    rig.loadAndBuild(gain(0.5f));
    rig.run(out, 128); // the fade starts
    ASSERT_TRUE(rig.filter->isCrossfading());
    ASSERT_EQ(nmdl::ModelEngine::getNumLiveEngines(), 2);

    // Declared after the rig, so at the end of the test the lock is released before the filter is
    // destroyed.
    const juce::ScopedLock holdTheThread(rig.queue->getLock());
    fillTheRing(*rig.queue);
    rig.run(out, 2400);
    EXPECT_FALSE(rig.filter->isCrossfading());
    // The command thread cannot have run anything: the delete ran here. The running engine
    // keeps the render pool, so it was not torn down on this (audio) thread.
    EXPECT_EQ(nmdl::ModelEngine::getNumLiveEngines(), 1);
    EXPECT_GT(nmdl::ModelRenderer<float>::getNumPoolThreads(), 0);
    EXPECT_EQ(rig.queue->getNumWaiting(), Queue::maxWaiting);
    EXPECT_EQ(out.back(), 0.5f);
}

TEST(VelModelFilter, RetiredEngineIsDeletedOnTheCommandThread)
{
    FilterRig rig(48000.0, 128);
    std::vector<float> out;
    rig.loadAndBuild(gain(0.25f));
    rig.run(out, 4800);
    rig.loadAndBuild(gain(0.5f));
    {
        const juce::ScopedLock holdTheThread(rig.queue->getLock());
        // The 2400-sample fade ends inside the 19th block of 128, so the old engine is retired
        // while the command thread is still held.
        rig.run(out, 2400 + 128);
        EXPECT_EQ(rig.queue->getNumWaiting(), 1) << "the delete command waits for the command thread";
        EXPECT_EQ(nmdl::ModelEngine::getNumLiveEngines(), 2);
    }
    ASSERT_TRUE(amptest::waitForCommandQueue());
    EXPECT_EQ(nmdl::ModelEngine::getNumLiveEngines(), 1);
}

// prepare re-prepares an engine that waits in the pending slot: a differentiating model shows
// the rate it runs at (see the engine's own test).
TEST(VelModelFilter, PrepareReadiesAPendingEngineForTheNewRate)
{
    FilterRig rig(48000.0, 256);
    // The taps give x[n] - x[n-1], whose gain for a sine is 2 sin(pi f / rate). At 1 kHz that is
    // about 0.131 at 48 kHz but half as much at 96 kHz, so the level tells the rate.
    rig.loadAndBuild(amptest::tapsContainer({ { 1.0f, -1.0f } }));
    rig.rate = 96000.0;
    rig.filter->prepare({ 96000.0, 256, 1 });
    EXPECT_EQ(rig.filter->getCrossfadeLength(), 4800);

    const auto input = amptest::sine(1000.0, 96000.0, 96000 / 4);
    std::vector<float> out(input.size());
    for (std::size_t start = 0; start < input.size(); start += 256)
    {
        const auto n = static_cast<int>(std::min<std::size_t>(256, input.size() - start));
        rig.filter->process(input.data() + start, out.data() + start, n, 1.0f);
    }
    const auto expected = 0.5f * 2.0f * static_cast<float>(std::sin(juce::MathConstants<double>::pi / 48.0));
    // The second half starts at sample 12000, well after the 4800-sample fade from the dry signal.
    // A tolerance of 2 % cannot hide the factor of two that a wrong rate would cause.
    EXPECT_NEAR(amptest::peak(out, out.size() / 2, out.size()), expected, 0.02f * expected);
}

TEST(VelModelFilter, PrepareEndsAFadeAndDeletesThePreviousEngine)
{
    FilterRig rig(48000.0, 128);
    std::vector<float> out;
    rig.loadAndBuild(gain(0.25f));
    rig.run(out, 4800);
    rig.loadAndBuild(gain(0.5f));
    rig.run(out, 128);
    ASSERT_EQ(nmdl::ModelEngine::getNumLiveEngines(), 2);

    rig.filter->prepare({ 48000.0, 128, 1 });
    EXPECT_FALSE(rig.filter->isCrossfading());
    // No wait comes first: the old engine must be gone when prepare returns.
    EXPECT_EQ(nmdl::ModelEngine::getNumLiveEngines(), 1);
    out.clear();
    rig.run(out, 128);
    EXPECT_EQ(out.front(), 0.5f);
}

TEST(VelModelFilter, LoadCommandThatOutlivesItsFilterDoesNothing)
{
    FilterRig rig(48000.0, 128);
    {
        const juce::ScopedLock holdTheThread(rig.queue->getLock());
        rig.load(gain(0.5f));
        // The command is still waiting when its filter goes, so it must not touch the filter once
        // the lock is released.
        rig.filter.reset();
    }
    ASSERT_TRUE(amptest::waitForCommandQueue());
    EXPECT_EQ(nmdl::ModelEngine::getNumLiveEngines(), 0);
}
} // namespace
