#pragma once

#include "support/RandomSignal.h"

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace obx::test
{
// Impulse response of an in-place block processor, fed in blocks of blockSize samples.
inline std::vector<float> impulseResponse(
    const std::function<void(float*, int)>& process, int length, int blockSize = 512)
{
    std::vector<float> h((size_t)length, 0.0f);
    h[0] = 1.0f;
    for (int start = 0; start < length; start += blockSize)
        process(h.data() + start, std::min(blockSize, length - start));
    return h;
}

// Complex frequency response of an impulse response at one frequency.
inline std::complex<double> responseAt(const std::vector<float>& h, double frequencyHz, double sampleRate)
{
    const auto w = 2.0 * M_PI * frequencyHz / sampleRate;
    std::complex<double> sum {};
    for (size_t n = 0; n < h.size(); ++n)
        sum += (double)h[n] * std::polar(1.0, -w * (double)n);
    return sum;
}

inline double magnitudeDbAt(const std::vector<float>& h, double frequencyHz, double sampleRate)
{
    return 20.0 * std::log10(std::abs(responseAt(h, frequencyHz, sampleRate)));
}

// Reproducible white noise in [-0.5, 0.5) from a linear congruential generator, written over the
// block. The seed moves on, so a further call continues the sequence.
inline void fillNoise(std::vector<float>& block, unsigned& seed)
{
    for (auto& v : block)
    {
        seed = seed * 1664525u + 1013904223u;
        v = (float)(seed >> 8) / (float)(1u << 24) - 0.5f;
    }
}

inline std::vector<float> noise(int length, unsigned seed)
{
    return uniformNoise(static_cast<std::size_t>(length), seed, 0.5f);
}
} // namespace obx::test
