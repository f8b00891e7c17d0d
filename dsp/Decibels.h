#pragma once

#include <cmath>

namespace obx::dsp
{
// Levels at or below this are silence.
constexpr double silenceFloorDb = -100.0;

// 10^(dB / 20), and exactly 0 at or below the silence floor.
inline float decibelsToGain(float decibels) noexcept
{
    return decibels > static_cast<float>(silenceFloorDb) ? std::pow(10.0f, decibels / 20.0f) : 0.0f;
}

inline double decibelsToGain(double decibels) noexcept
{
    return decibels > silenceFloorDb ? std::pow(10.0, decibels / 20.0) : 0.0;
}
} // namespace obx::dsp
