#pragma once

namespace obx::dsp
{
// The two last inputs and outputs of a direct-form-I biquad.
struct BiquadState
{
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
};

// Filters a block in place, direct form I: y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2. The feedback
// coefficients are added, so a1 and a2 carry the sign that moves them to this side.
inline void runBiquad(
    float b0, float b1, float b2, float a1, float a2, BiquadState& s, float* samples, int numSamples) noexcept
{
    auto [x1, x2, y1, y2] = s;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = samples[i];
        const auto y = b0 * x + b1 * x1 + b2 * x2 + a1 * y1 + a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        samples[i] = y;
    }
    s = { x1, x2, y1, y2 };
}
} // namespace obx::dsp
