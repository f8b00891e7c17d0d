#include "AmpStageSupport.h"
#include "HeapCallCounter.h"

#include "models/VelNAmpFilter.h"

#include <gtest/gtest.h>

#include <vector>

// The amplifier's audio path neither allocates nor frees: not while posting a load, taking and
// fading in an engine, posting the retired one's deletion, rendering pairs on the pool, nor for
// blocks longer than prepared.
namespace
{
using obx::test::ScopedHeapCallCounter;

TEST(AmpAudioThreadHeap, ModelChangesAndPoolRendersStayOffTheHeap)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        nmdl::VelNAmpFilter stage;
        stage.setMaster(0.7f);
        stage.setLevelDb(-3.0f);
        stage.setGain(0.6f);
        stage.parallelRender = true;
        stage.prepare(rate, 128);

        std::vector<float> block(128, 0.1f), longBlock(3 * 128 + 17, 0.1f);
        const auto countBlocks = [&](int blocks, std::vector<float>& samples) {
            const ScopedHeapCallCounter counter;
            for (int i = 0; i < blocks; ++i)
                stage.process(samples.data(), samples.data(), static_cast<int>(samples.size()));
            return counter.getCount();
        };

        for (const unsigned seed : { 1u, 2u })
        {
            stage.setModelData(-15.6f, amptest::waveNetContainer(3, seed));
            EXPECT_EQ(countBlocks(1, block), 0) << rate << ": posting the load";
            ASSERT_TRUE(amptest::waitForCommandQueue());
            EXPECT_EQ(countBlocks(1, block), 0) << rate << ": taking the engine";
            EXPECT_EQ(countBlocks(40, block), 0) << rate << ": fading and retiring";
            EXPECT_FALSE(stage.getModelStage().getModelFilter().isCrossfading());
            EXPECT_EQ(countBlocks(10, longBlock), 0) << rate << ": long blocks";
            stage.setGain(seed == 1 ? 0.9f : 0.1f); // another pair, and a ramp inside it
            EXPECT_EQ(countBlocks(10, block), 0) << rate << ": steady";
        }
    }
}
} // namespace
