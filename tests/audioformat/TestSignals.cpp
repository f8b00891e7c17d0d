/*
 * Produces repeatable integer sample data from a seeded generator, scaled to a chosen bit depth.
 * One generator builds several channels from sine partials plus noise, the other a single channel
 * that wanders by random steps. Both clamp to the signed range of that depth, so 16 bits give
 * -32768 to 32767.
 */
#include "TestSignals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace obx::test
{
std::vector<std::vector<int32_t>> musicLike(
    size_t frames, uint32_t rate, uint32_t bitsPerSample, uint32_t channels, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    // Largest positive sample value, 32767 for 16 bits; the negative side reaches one further,
    // hence the extra -1 in the clamp below.
    const double full = std::ldexp(1.0, static_cast<int>(bitsPerSample) - 1) - 1.0;
    std::vector<std::vector<int32_t>> out(channels, std::vector<int32_t>(frames));
    const double partials[] = { 110.0, 220.5, 331.0, 440.0, 661.5, 1210.0, 3300.0 };
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        // A slow swell keeps the level moving like a played note.
        const double envelope = 0.6 + 0.4 * std::sin(2.0 * M_PI * 0.5 * t);
        for (uint32_t ch = 0; ch < channels; ++ch)
        {
            double value = 0.0;
            for (size_t p = 0; p < 7; ++p)
            {
                // The channel offset grows with the partial index, so channel 0 is unshifted and
                // the lowest partial is identical in all channels.
                const double phase = 2.0 * M_PI * partials[p] * t + 0.3 * std::sin(2.0 * M_PI * 5.0 * t)
                                     + 0.2 * static_cast<double>(p * ch);
                value += 0.25 / static_cast<double>(p + 1) * std::sin(phase);
            }
            const double sample = full * (envelope * value + 0.002 * noise(rng));
            out[ch][i] = static_cast<int32_t>(
                std::clamp(std::lround(sample), -static_cast<long>(full) - 1, static_cast<long>(full)));
        }
    }
    return out;
}

std::vector<int32_t> randomWalk(size_t frames, uint32_t bitsPerSample, uint32_t seed, int64_t step)
{
    std::mt19937_64 rng(seed);
    // The shift is done in 64 bits so that a depth of 32 doesn't overflow.
    const int64_t high = (int64_t { 1 } << (bitsPerSample - 1)) - 1;
    const int64_t low = -high - 1;
    // A negative step would invert the bounds, which the distribution doesn't allow.
    std::uniform_int_distribution<int64_t> delta(-step, step);
    std::vector<int32_t> out(frames);
    int64_t value = static_cast<int64_t>(rng() % static_cast<uint64_t>(high - low + 1)) + low;
    for (auto& v : out)
    {
        // A step past a limit stops at the limit instead of wrapping round.
        value = std::clamp(value + delta(rng), low, high);
        v = static_cast<int32_t>(value);
    }
    return out;
}
} // namespace obx::test
