#pragma once

#include "effects/VelEffectDsp.h"
#include "support/RandomSignal.h"

#include <cmath>
#include <vector>

// Stereo buffers and helpers shared by the effect engine tests.
namespace effect_test
{
struct StereoSignal
{
    std::vector<float> left;
    std::vector<float> right;

    explicit StereoSignal(std::size_t length = 0) : left(length, 0.0f), right(length, 0.0f) {}
    std::size_t size() const { return left.size(); }
};

// Left and right take turns in one reproducible noise sequence.
inline StereoSignal noise(std::size_t length, unsigned seed, float amplitude)
{
    const auto interleaved = obx::test::uniformNoise(2 * length, seed, amplitude);
    StereoSignal s(length);
    for (std::size_t i = 0; i < length; ++i)
    {
        s.left[i] = interleaved[2 * i];
        s.right[i] = interleaved[2 * i + 1];
    }
    return s;
}

// Runs the engine over the whole signal in calls of at most blockSize samples, out of place.
inline StereoSignal run(vel_effects::VelEffectDsp& engine, const StereoSignal& in, int blockSize = 512)
{
    StereoSignal out(in.size());
    for (std::size_t start = 0; start < in.size(); start += std::size_t(blockSize))
    {
        const int n = int(std::min<std::size_t>(std::size_t(blockSize), in.size() - start));
        const float* input[2] = { in.left.data() + start, in.right.data() + start };
        float* output[2] = { out.left.data() + start, out.right.data() + start };
        engine.process(nullptr, input, output, n);
    }
    return out;
}

inline StereoSignal silence(vel_effects::VelEffectDsp& engine, std::size_t length)
{
    return run(engine, StereoSignal(length));
}

inline bool hasSubnormal(const std::vector<float>& x)
{
    for (float v : x)
        if (std::fpclassify(v) == FP_SUBNORMAL)
            return true;
    return false;
}

inline float peak(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    float p = 0.0f;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i)
        p = std::max(p, std::abs(x[i]));
    return p;
}
} // namespace effect_test
