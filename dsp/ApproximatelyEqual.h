#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace obx::dsp
{
// Equal but for rounding: the difference is at most one epsilon of the larger magnitude, or
// below the smallest normal number. Values that are not finite are equal only when identical.
template <typename Value>
bool approximatelyEqual(Value a, Value b) noexcept
{
    if (! std::isfinite(a) || ! std::isfinite(b))
        return a == b;
    const auto difference = std::abs(a - b);
    return difference <= std::numeric_limits<Value>::min()
           || difference <= std::numeric_limits<Value>::epsilon() * std::max(std::abs(a), std::abs(b));
}

// Whether two sample rates differ by more than rounding; a rate that is no number never counts
// as different, so nothing is resampled to or from it.
inline bool ratesDiffer(double a, double b) noexcept
{
    const auto difference = std::abs(a - b);
    return difference > std::numeric_limits<double>::min()
           && difference > std::numeric_limits<double>::epsilon() * std::max(std::abs(a), std::abs(b));
}
} // namespace obx::dsp
