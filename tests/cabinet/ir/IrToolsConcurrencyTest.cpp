/*
 * Runs the convolution code with several threads at work. The first test sends loads and clears to
 * one processor while one thread processes noise and another reads the installed responses, then
 * checks that the output stayed finite and each request called back. The second feeds the same
 * signal to the threaded and the inline two-stage convolver and expects identical samples.
 */
#include "cabinet/ir/Fft2StageConvolver.h"
#include "cabinet/ir/IRProcessor.h"
#include "cabinet/ir/IrToolsSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using namespace obx::test;

// The loader thread builds and installs responses (and clears) while an audio thread processes
// and a reader thread looks at the current responses, as the thumbnail builders do.
TEST(IrToolsConcurrencyTest, LoaderInstallsWhileAnotherThreadProcesses)
{
    constexpr int blockSize = 128;
    constexpr int loads = 12;
    auto processor = std::make_shared<cnv::IRProcessor>(2);
    processor->prepare(48000.0, blockSize);

    // Shared by the threads below, which capture by reference and so must be joined before these
    // go out of scope.
    std::atomic<int> callbacks { 0 };
    std::atomic<bool> stop { false }, allFinite { true };
    std::thread audio([&] {
        std::vector<float> left(blockSize), right(blockSize);
        unsigned seed = 1;
        while (! stop)
        {
            left = uniformNoise(blockSize, seed++, 0.5f);
            right = uniformNoise(blockSize, seed++, 0.5f);
            // Taken anew for each block, because assigning to the vectors above can replace their
            // storage.
            float* channels[] = { left.data(), right.data() };
            processor->process(channels, 2, blockSize);
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite(left[std::size_t(i)]) || ! std::isfinite(right[std::size_t(i)]))
                    allFinite = false;
        }
    });
    std::thread reader([&] {
        float sum = 0.0f;
        while (! stop)
            for (int side = 0; side < 2; ++side)
                if (const auto convolver = processor->getCurrentConvolver(side))
                {
                    const auto& r = convolver->getPreparedResponse();
                    // An installed response may have no samples, and then there is no middle
                    // sample to read.
                    if (r.getNumSamples() > 0)
                        sum += r.getSample(0, r.getNumSamples() / 2);
                }
        EXPECT_TRUE(std::isfinite(sum));
    });

    for (int i = 0; i < loads; ++i)
    {
        // Requests 4 and 9 are clears, the other ten are loads. Even numbers load at 44.1 kHz and
        // so differ from the processor's rate.
        if (i % 5 == 4)
            processor->clear([&] { ++callbacks; });
        else
            processor->load(makeIrResponse({ decayingResponse(1500 + 300 * i, unsigned(i)),
                                               decayingResponse(1200, unsigned(100 + i)) },
                                i % 2 == 0 ? 44100.0 : 48000.0),
                [&] { ++callbacks; });
        juce::Thread::sleep(5);
    }
    // Every request must call back, even one soon followed by the next.
    EXPECT_TRUE(pumpUntil([&] { return callbacks == loads; }, 60000));
    juce::Thread::sleep(150); // fades end and the loader releases the retired convolvers
    // Set only after the sleep, since the fades need the audio thread to keep processing.
    stop = true;
    audio.join();
    reader.join();
    EXPECT_TRUE(allFinite.load());
    // The last request, number 11, is a two-channel load.
    EXPECT_EQ(processor->getChannelMode(), 2);
}

// The worker computes the background tail while the calling thread runs head and tail.
TEST(IrToolsConcurrencyTest, TwoStageWorkerMatchesTheInlineForm)
{
    const auto h = decayingResponse(6000, 7);
    const auto x = uniformNoise(8000, 8, 0.5f);
    cnv::Fft2StageConvolverBase inlineForm;
    cnv::Fft2StageConvolver threaded;
    inlineForm.prepare(h.data(), h.size(), 64, 512);
    threaded.prepare(h.data(), h.size(), 64, 512);
    auto a = x, b = x;
    // 100 is a multiple of neither 64 nor 512, so calls end at changing places within the blocks.
    for (std::size_t offset = 0; offset < x.size(); offset += 100)
    {
        const auto n = std::min<std::size_t>(100, x.size() - offset);
        inlineForm.process(a.data() + offset, a.data() + offset, n);
        threaded.process(b.data() + offset, b.data() + offset, n);
    }
    // Compared exactly, with no tolerance: the worker may change where the tail is computed, but
    // not a single bit of the result.
    EXPECT_EQ(a, b);
}
} // namespace
