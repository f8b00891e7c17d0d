/*
 * Scales two channels by one shared gain that follows the level of their sum. Per sample, two
 * decaying peaks are updated: the faster one sets the target gain, the slower one how quickly the
 * gain moves towards it. Peaks and gain carry over between calls, so blocks must arrive in stream
 * order.
 */
#include "dsp/NoiseGate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace
{
constexpr float fastRelease = 0.99932873f;
constexpr float slowRelease = 0.999756f;
constexpr float thresholdSlope = 0.9749757f;
constexpr float thresholdBase = 0.0249939f;
constexpr float floorSlope = 0.9999696f;
constexpr double openScale = 4096.0;
constexpr double speedScale = 16.0;
constexpr double minimumSpeed = 0.00011337868; // 1/8820 per sample
constexpr double minimumSpeedHold = 0.99988663;
constexpr double flushConstant = 0.00999999978;

// Samples below 2^-31 in magnitude count as silence.
inline float flushTiny(float x) noexcept
{
    return (std::bit_cast<std::uint32_t>(x) & 0x7fffffffu) <= 0x2fffffffu ? 0.0f : x;
}

inline double fourthPower(double x) noexcept
{
    x *= x;
    return x * x;
}
} // namespace

void NoiseGate::process(const float* const* input, float* const* output, int numSamples) noexcept
{
    // Returning early writes nothing to the outputs and leaves peaks and gain as they were.
    if (! enabled.load(std::memory_order_relaxed) || input == nullptr || output == nullptr)
        return;
    const float* inLeft = input[0];
    const float* inRight = input[1];
    if (inLeft == nullptr && inRight == nullptr)
        return;
    float* outLeft = output[0];
    float* outRight = output[1];

    float w = float(1.0 - double(sensitivity.load(std::memory_order_relaxed)));
    w = w * w;
    w = w * w;
    // A multiplier on the peak, so a larger value opens the gate at lower levels: sensitivity 0
    // opens fully from a peak near 0.00024, sensitivity 1 from about 0.0098.
    const float threshold = thresholdSlope * w + thresholdBase;
    const float gainFloor = floorSlope * w;

    for (int i = 0; i < numSamples; ++i)
    {
        // Both inputs are read before either output is written, so processing in place works.
        const float left = inLeft != nullptr ? flushTiny(inLeft[i]) : 0.0f;
        const float right = inRight != nullptr ? flushTiny(inRight[i]) : 0.0f;
        const float level = std::min(std::abs(left + right), 1.0f);

        fastPeak = fastPeak * fastRelease;
        if (level >= fastPeak)
            fastPeak = level;
        const double opening = fourthPower(std::clamp(double(fastPeak) * double(threshold) * openScale, 0.0, 1.0));

        slowPeak = slowPeak * slowRelease;
        if (level >= slowPeak)
            slowPeak = level;
        // A slow peak of 1/32 gives 0.5 to the fourth, 0.0625; from 1/16 upwards the gain jumps
        // straight to its target.
        double speed = fourthPower(std::clamp(double(slowPeak) * speedScale, 0.0, 1.0));
        double hold;
        // Without this lower limit the gain would freeze in silence instead of closing.
        if (speed < minimumSpeed)
        {
            speed = minimumSpeed;
            hold = minimumSpeedHold;
        }
        else
        {
            hold = 1.0 - speed;
        }

        gain = hold * gain + speed * opening;
        // Pushing the gain through a larger value drops what lies below its precision, so the
        // gain never decays into denormals.
        if (gain >= 0.0)
            gain = (gain + flushConstant) - flushConstant;
        else
            gain = (gain - flushConstant) + flushConstant;

        // At sensitivity 0 the floor is almost 1, so the signal passes nearly unchanged even when
        // closed.
        const double amount = std::clamp(double(gainFloor) + gain, 0.0, 1.0);
        if (outLeft != nullptr && inLeft != nullptr)
            outLeft[i] = float(double(left) * amount);
        if (outRight != nullptr && inRight != nullptr)
            outRight[i] = float(double(right) * amount);
    }
}
