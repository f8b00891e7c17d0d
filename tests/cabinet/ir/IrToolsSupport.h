/*
 * Shared helpers for the impulse response tests. They generate repeatable responses, wrap them in
 * the form the processor loads, and run signals through either a whole processor or a bare
 * convolver. Both run functions cut the signal into calls of blockSize, which must be above zero
 * for their loops to advance, with a shorter last call for the remainder.
 */
#pragma once

#include "cabinet/FftConvolver.h"
#include "cabinet/ir/IRProcessor.h"
#include "support/MessagePump.h"
#include "support/RandomSignal.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace obx::test
{

// A decaying noise response like a cabinet's, every sample well above the -80 dB trim.
inline std::vector<float> decayingResponse(int length, unsigned seed, float amplitude = 0.5f)
{
    auto h = uniformNoise(static_cast<std::size_t>(length), seed, 1.0f);
    for (int i = 0; i < length; ++i)
    {
        // Falls from amplitude to about 5% of it. With the floor of 0.2 below, the smallest sample
        // at amplitude 0.5 is about 0.5 * 0.05 * 0.2 = 0.005, or -46 dB.
        const float envelope = amplitude * std::exp(-3.0f * float(i) / float(length));
        const auto magnitude = 0.2f + 0.8f * std::abs(h[std::size_t(i)]);
        // Only the size is changed; the sign still comes from the noise.
        h[std::size_t(i)] = envelope * (h[std::size_t(i)] < 0.0f ? -magnitude : magnitude);
    }
    return h;
}

inline std::shared_ptr<const cnv::IRProcessor::Response> makeIrResponse(const std::vector<std::vector<float>>& channels,
    double sampleRate, float gainDb = cnv::IRProcessor::automaticGainDb)
{
    // Channels of different lengths are padded with silence.
    std::size_t length = 0;
    for (const auto& channel : channels)
        length = std::max(length, channel.size());
    auto samples
        = std::make_shared<juce::AudioBuffer<float>>(static_cast<int>(channels.size()), static_cast<int>(length));
    // A new AudioBuffer holds undefined values, and the loop below writes only as far as each
    // channel reaches.
    samples->clear();
    for (int ch = 0; ch < samples->getNumChannels(); ++ch)
        for (std::size_t i = 0; i < channels[std::size_t(ch)].size(); ++i)
            samples->setSample(ch, int(i), channels[std::size_t(ch)][i]);

    auto response = std::make_shared<cnv::IRProcessor::Response>();
    // Fixed descriptive values, the same for each response made here.
    response->name = "cab 4x12";
    response->sourceText = "/responses/cab 4x12.wav";
    response->infoValue = 7;
    response->sampleRate = sampleRate;
    response->gainDb = gainDb;
    response->samples = std::move(samples);
    return response;
}

// A bare convolver with the defaults a load uses (trim at -80 dB, normalisation on).
inline std::unique_ptr<cnv::FftConvolver> bareConvolver(
    const std::vector<float>& h, double responseRate, double rate, int blockSize)
{
    auto convolver = std::make_unique<cnv::FftConvolver>();
    convolver->setImpulseResponse(h.data(), static_cast<int>(h.size()), responseRate);
    convolver->prepare(rate, blockSize);
    return convolver;
}

// Runs mono samples through a one-sided processor in calls of blockSize.
inline std::vector<float> processMono(cnv::IRProcessor& processor, std::vector<float> x, int blockSize)
{
    // Works in place on x, which is the function's own copy. 1000 samples in blocks of 256 become
    // three full calls and one of 232.
    for (std::size_t offset = 0; offset < x.size(); offset += std::size_t(blockSize))
    {
        float* channel[] = { x.data() + offset };
        processor.process(
            channel, 1, static_cast<int>(std::min<std::size_t>(std::size_t(blockSize), x.size() - offset)));
    }
    return x;
}

inline std::vector<float> processBare(cnv::FftConvolver& convolver, const std::vector<float>& x, int blockSize)
{
    // Separate output, so the caller's x stays unchanged for comparison.
    std::vector<float> y(x.size());
    for (std::size_t offset = 0; offset < x.size(); offset += std::size_t(blockSize))
        convolver.process(
            x.data() + offset, y.data() + offset, std::min<std::size_t>(std::size_t(blockSize), x.size() - offset));
    return y;
}

} // namespace obx::test
