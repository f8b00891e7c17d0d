#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace obx::test
{
// Reproducible white noise: samples drawn uniformly from -amplitude..amplitude, the same
// sequence for the same seed on every machine.
inline std::vector<float> uniformNoise(std::size_t length, unsigned seed, float amplitude = 1.0f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> samples(length);
    for (auto& x : samples)
        x = dist(rng);
    return samples;
}
} // namespace obx::test
