/*
 * Runs a cabinet stage without an audio device and calculates reference output to compare it with.
 * render() pushes channels through the stage in blocks, and settle() uses it with silence until
 * new responses are in effect. On the reference side, expectedMix() blends grid responses,
 * convolve() applies the result and levelGain() gives the level factor.
 */
#pragma once

// Driving a cabinet stage offline and computing what it should output with plain loops.

#include "cabinet/CabSetWriter.h"
#include "cabinet/IrCabFilter.h"
#include "support/QueueDrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace obx::test
{
using Channels = std::vector<std::vector<float>>;

// The queue is shared by all convolutions, so this also waits for other instances' work. A timeout
// is recorded as a failure but returns from this helper alone; the calling test carries on.
inline void waitForConvolutionQueue()
{
    auto queue = cnv::Convolution::CommandQueue::getShared();
    ASSERT_TRUE(waitForQueueToDrain(*queue));
}

// Runs the stage over the channels in place, block by block.
inline void render(ircab::IrCabFilter& stage, Channels& channels, int blockSize)
{
    // The first channel sets the length, so there has to be one and the others must be at least as
    // long.
    const auto length = static_cast<int>(channels[0].size());
    std::vector<float*> pointers;
    for (auto& channel : channels)
        pointers.push_back(channel.data());
    for (int start = 0; start < length; start += blockSize)
    {
        // The last block may be shorter: 100 samples in blocks of 64 run as 64 and 36.
        const auto n = std::min(blockSize, length - start);
        juce::dsp::AudioBlock<float> block(
            pointers.data(), pointers.size(), static_cast<std::size_t>(start), static_cast<std::size_t>(n));
        stage.process(block, block);
    }
}

// Feeds silence until every mixed response has been handed over, built and faded in.
inline void settle(ircab::IrCabFilter& stage, int numChannels, int blockSize, double rate = 44100.0)
{
    // A fade lasts 50 ms, 2205 samples at 44.1 kHz.
    const auto fade = static_cast<int>(rate * 0.05);
    // One block lets the stage hand over its responses, the wait lets engines be built, and the
    // long run fades them in. The second round covers loads that were still waiting behind the
    // first fade.
    for (int round = 0; round < 2; ++round)
    {
        Channels silence(
            static_cast<std::size_t>(numChannels), std::vector<float>(static_cast<std::size_t>(blockSize)));
        render(stage, silence, blockSize);
        waitForConvolutionQueue();
        Channels fadeOut(
            static_cast<std::size_t>(numChannels), std::vector<float>(static_cast<std::size_t>(fade + 4 * blockSize)));
        render(stage, fadeOut, blockSize);
    }
}

// The response a microphone should mix: four grid responses weighted by integer percentages.
struct GridWeights
{
    // Weights are percentages, so each pair normally adds up to 100.
    int lowerRow, lowerRowWeight, upperRow, upperRowWeight;
    int lowerPosition, lowerPositionWeight, upperPosition, upperPositionWeight;
};

// Multiplies row and position weights: 30 and 70 percent give 0.21. Entries past the grid's end
// add nothing, and shorter responses count as zero beyond their end. Indices must not be negative.
inline std::vector<double> expectedMix(const CabSetWriter::Mic& mic, const GridWeights& w)
{
    std::vector<double> mixed;
    const auto add = [&](int row, int position, double weight) {
        if (row >= static_cast<int>(mic.rows.size()))
            return;
        const auto& responses = mic.rows[static_cast<std::size_t>(row)].responses;
        if (position >= static_cast<int>(responses.size()))
            return;
        const auto& samples = responses[static_cast<std::size_t>(position)].samples;
        if (mixed.size() < samples.size())
            mixed.resize(samples.size(), 0.0);
        for (std::size_t i = 0; i < samples.size(); ++i)
            mixed[i] += weight * samples[i];
    };
    add(w.lowerRow, w.lowerPosition, w.lowerRowWeight * w.lowerPositionWeight / 10000.0);
    add(w.lowerRow, w.upperPosition, w.lowerRowWeight * w.upperPositionWeight / 10000.0);
    add(w.upperRow, w.lowerPosition, w.upperRowWeight * w.lowerPositionWeight / 10000.0);
    add(w.upperRow, w.upperPosition, w.upperRowWeight * w.upperPositionWeight / 10000.0);
    return mixed;
}

// Direct convolution in double precision. Input before the start counts as zero, and the tail
// beyond the input's length is dropped.
inline std::vector<double> convolve(const std::vector<float>& input, const std::vector<double>& response)
{
    std::vector<double> out(input.size(), 0.0);
    for (std::size_t n = 0; n < input.size(); ++n)
        for (std::size_t k = 0; k < response.size() && k <= n; ++k)
            out[n] += input[n - k] * response[k];
    return out;
}

// Level 0 and below is silent. Levels 1 to 100 run linearly in decibels from -6 to +6, so 1 gives
// about 0.5 and 100 about 2; higher levels are held at 100.
inline double levelGain(int level)
{
    return level <= 0 ? 0.0 : std::pow(10.0, ((std::min(level, 100) - 1) * 12.0 / 99.0 - 6.0) / 20.0);
}
} // namespace obx::test
