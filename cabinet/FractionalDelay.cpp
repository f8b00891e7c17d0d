#include "cabinet/FractionalDelay.h"

#include <algorithm>
#include <cmath>

namespace ircab
{
namespace
{
constexpr int stencilTaps = 4;
} // namespace

FractionalDelay::FractionalDelay()
{
    setup(defaultCapacitySeconds, defaultSampleRate);
    setRampLength(defaultRampSamples);
}

void FractionalDelay::setup(double capacitySeconds, double newSampleRate)
{
    sampleRate = newSampleRate;
    capacity = capacitySeconds;
    // The small allowance keeps products such as 0.11 x 44100 from rounding up a whole sample.
    const auto wanted = std::max(stencilTaps, static_cast<int>(std::ceil(capacity * sampleRate - 1e-6)));
    if (wanted != length || ring.getNumChannels() != 1)
    {
        ring.setSize(1, wanted);
        length = wanted;
    }
    ring.clear();
    writePosition = 0;
}

void FractionalDelay::setRampLength(int numSamples)
{
    delayTime.reset(std::max(0, numSamples));
    delayTime.setCurrentAndTargetValue(limitedTarget());
}

void FractionalDelay::clear() noexcept
{
    ring.clear();
    writePosition = 0;
    delayTime.setCurrentAndTargetValue(limitedTarget());
}

float FractionalDelay::limitedTarget() const noexcept
{
    // The read position must never pass the oldest sample still in the ring.
    const auto longest = static_cast<float>(static_cast<double>(length - 1) / sampleRate);
    const auto wanted = targetSeconds.load(std::memory_order_relaxed);
    return wanted > 0.0f ? std::min(wanted, longest) : 0.0f;
}

void FractionalDelay::process(float* samples, int numSamples) noexcept
{
    delayTime.setTargetValue(limitedTarget());

    auto* s = ring.getWritePointer(0);
    const auto n = length;
    const auto rate = static_cast<float>(sampleRate);
    const auto newestOffset = static_cast<float>(n - 1);
    const auto wrap = [n](int index) noexcept { return index >= n ? index - n : index; };

    for (int k = 0; k < numSamples; ++k)
    {
        const auto d = delayTime.getNextValue();
        auto q = std::fmod((newestOffset + static_cast<float>(writePosition)) - d * rate, static_cast<float>(n));
        if (q < 0.0f)
            q += static_cast<float>(n);
        const auto whole = std::floor(q);
        const auto f = q - whole;
        const auto i = wrap(static_cast<int>(whole));

        // How many samples newer than tap 0 have been written: the stencil needs three. Below
        // that (delays under two samples) its upper taps would read the oldest samples in the
        // ring, so those reads fall back to linear interpolation.
        const auto newest = writePosition == 0 ? n - 1 : writePosition - 1;
        const auto newer = newest >= i ? newest - i : newest - i + n;

        float y;
        if (newer >= stencilTaps - 1)
        {
            const auto s0 = s[i], s1 = s[wrap(i + 1)], s2 = s[wrap(i + 2)], s3 = s[wrap(i + 3)];
            const auto fm1 = f - 1.0f, fm2 = f - 2.0f, fm3 = f - 3.0f;
            y = -fm1 * fm2 * fm3 / 6.0f * s0 + f * fm2 * fm3 / 2.0f * s1 - f * fm1 * fm3 / 2.0f * s2
                + f * fm1 * fm2 / 6.0f * s3;
        }
        else if (newer == 0)
        {
            y = s[i]; // zero delay time: the sample written one step before
        }
        else
        {
            const auto s0 = s[i];
            y = s0 + f * (s[wrap(i + 1)] - s0);
        }

        s[writePosition] = samples[k];
        writePosition = wrap(writePosition + 1);
        samples[k] = y;
    }
}
} // namespace ircab
