#include "cabinet/CabinetStageSupport.h"
#include "models/HeapCallCounter.h"

#include <gtest/gtest.h>

// The stage's process call neither allocates nor frees: not in steady state, not when it takes
// new mixes and its convolutions fade, not when filters crossfade, not for long blocks.
namespace
{
using namespace obx::test;

constexpr int blockSize = 64;

long heapCallsWhileProcessing(ircab::IrCabFilter& stage, Channels& io, int length)
{
    float* channels[] = { io[0].data(), io[1].data() };
    juce::dsp::AudioBlock<float> block(channels, 2, static_cast<std::size_t>(length));
    const ScopedHeapCallCounter counter;
    stage.process(block, block);
    return counter.getCount();
}

TEST(CabinetAudioThreadHeap, ProcessThroughHandOversFadesAndLongBlocks)
{
    CabSetWriter set;
    set.mics.push_back(noiseMic(7, 4, 6, 300, 2000, 31));
    set.mics.push_back(noiseMic(0, 4, 6, 300, 2000, 32));
    const auto bytes = set.write();

    ircab::IrCabFilter stage;
    ASSERT_EQ(stage.loadCabSet(bytes.getData(), static_cast<int>(bytes.getSize()), 0), "");
    stage.setMic(0, 7, nullptr);
    stage.setMic(1, 0, nullptr);
    stage.setDelay(1, 5);
    stage.prepare(44100.0, blockSize);

    Channels io(2, std::vector<float>(4 * blockSize + 7, 0.25f));
    for (int move = 0; move < 8; ++move)
    {
        // Settings change on another thread's terms: mixing allocates, the audio path must not.
        stage.setDistance(0, 10 * move, nullptr);
        stage.setPosition(1, 100 - 10 * move, nullptr);
        stage.setLowCut(0, move % 2 == 0 ? 300.0f : 40.0f);
        stage.setHighCut(1, move % 2 == 0 ? 2000.0f : 12000.0f);
        stage.setLevel(0, 10 * move);
        stage.setDelay(0, 3 * move);
        stage.setStereo(move == 5 ? 0.0f : 1.0f);

        EXPECT_EQ(heapCallsWhileProcessing(stage, io, blockSize), 0) << "move " << move << ", hand-over";
        waitForConvolutionQueue();
        for (int i = 0; i < 40; ++i) // the new engines are taken and faded in
            EXPECT_EQ(heapCallsWhileProcessing(stage, io, blockSize), 0) << "move " << move << ", block " << i;
    }
    EXPECT_EQ(heapCallsWhileProcessing(stage, io, static_cast<int>(io[0].size())), 0) << "long block";
}
} // namespace
