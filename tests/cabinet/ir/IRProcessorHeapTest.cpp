#include "cabinet/ir/IRProcessor.h"
#include "cabinet/ir/IrToolsSupport.h"
#include "models/HeapCallCounter.h"

#include <gtest/gtest.h>

// process() neither allocates nor frees after its first block: not in steady state, not while
// loads and a clear crossfade, not when a fade-out ends, not for blocks longer than prepared.
namespace
{
using namespace obx::test;

constexpr int blockSize = 64;

long heapCallsWhileProcessing(cnv::IRProcessor& processor, std::vector<std::vector<float>>& io, int length)
{
    float* channels[] = { io[0].data(), io[1].data() };
    const ScopedHeapCallCounter counter;
    processor.process(channels, 2, length);
    return counter.getCount();
}

TEST(IRProcessorHeapTest, ProcessThroughLoadsFadesAndLongBlocks)
{
    cnv::IRProcessor processor(2);
    processor.prepare(48000.0, blockSize);
    std::vector<std::vector<float>> io(2, uniformNoise(5 * blockSize + 7, 1, 0.3f));

    ASSERT_TRUE(processor.runLoad(makeIrResponse({ decayingResponse(2000, 1) }, 44100.0), {}, {}));
    heapCallsWhileProcessing(processor, io, blockSize); // the first block is not counted

    const std::vector<std::shared_ptr<const cnv::IRProcessor::Response>> loads {
        makeIrResponse({ decayingResponse(3000, 2), decayingResponse(2500, 3) }, 48000.0),
        makeIrResponse({ decayingResponse(500, 4) }, 96000.0, -6.0f),
        nullptr, // clear
        makeIrResponse({ decayingResponse(1000, 5) }, 44100.0),
    };
    for (std::size_t load = 0; load < loads.size(); ++load)
    {
        // Loads run on their own thread's terms (they allocate); the audio path must not.
        ASSERT_TRUE(processor.runLoad(loads[load], {}, {}));
        for (int block = 0; block < 45; ++block) // the whole 50 ms fade and past its end
            EXPECT_EQ(heapCallsWhileProcessing(processor, io, blockSize), 0) << "load " << load << ", block " << block;
        if (load == 1)
        {
            ASSERT_TRUE(processor.runLoad(loads[0], {}, {})); // a load during a fade
            EXPECT_EQ(heapCallsWhileProcessing(processor, io, blockSize), 0) << "load during a fade";
        }
        EXPECT_EQ(heapCallsWhileProcessing(processor, io, int(io[0].size())), 0) << "long block after load " << load;
    }
}
} // namespace
