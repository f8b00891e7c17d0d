#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace obx::bench
{
// A guitar-like test signal: a decaying plucked tone with a little noise, stereo.
inline std::vector<std::vector<float>> makeStereoSignal(int numFrames, double sampleRate)
{
    std::vector<std::vector<float>> channels(2, std::vector<float>(static_cast<size_t>(numFrames)));
    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    for (int i = 0; i < numFrames; ++i)
    {
        const double t = i / sampleRate;
        const float tone = float(0.4 * std::exp(-3.0 * t) * std::sin(2.0 * 3.141592653589793 * 196.0 * t));
        channels[0][size_t(i)] = tone + noise(random);
        channels[1][size_t(i)] = 0.9f * tone + noise(random);
    }
    return channels;
}

// Reports the time per stereo host frame (shown with its unit, e.g. "23.5ns").
inline void reportTimePerFrame(benchmark::State& state, int framesPerIteration)
{
    state.counters["per_frame"] = benchmark::Counter(
        double(framesPerIteration), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace obx::bench
