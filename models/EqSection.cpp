/*
 * Turns a filter type, frequency, Q and gain into coefficients, then filters audio in place with
 * them. The setters only store values; updateCoefficients turns them into the coefficients that
 * process uses. Call setFrequency before updateCoefficients, because a large jump saves the
 * coefficients in use as the start of a fade. The section's lock covers the coefficients, filter
 * states and fade flags, so a recalculation waits for a running block and the other way round.
 */
#include "models/EqSection.h"

#include <algorithm>
#include <cmath>

namespace nmdl
{
namespace
{
constexpr float minimumFrequency = 0.1f;
constexpr float minimumQ = 0.1f;
// A fade over a block longer than this buffer runs in pieces instead of growing it.
constexpr int minimumFadeBufferLength = 64;
} // namespace

EqSection::EqSection(int sectionType, float frequencyHz, float q)
    : type(sectionType), frequency(frequencyHz), quality(q)
{}

// Gain and Q are read once each into locals, so one set of coefficients uses a single value of
// each even if a setter runs meanwhile.
void EqSection::updateCoefficients()
{
    const juce::ScopedLock sl(lock);

    // At 48000 Hz the limit is 23500 Hz. Above it the usual formulas are dropped, and each type
    // takes a simple substitute instead.
    const auto limit = upperLimit();
    const auto above = frequency > limit;
    auto fc = above ? limit : frequency;
    fc = std::max(fc, minimumFrequency);

    const auto gain = (double)gainDb.load(std::memory_order_relaxed);
    // k is the full linear gain and a its square root, so 12 dB gives k = 3.98 and a = 1.995. The
    // peak and shelf formulas use a on both sides of the fraction, which multiplies back to k.
    const auto k = (float)std::exp(gain * std::log(10.0) / 20.0);
    const auto a = (float)std::exp(gain * std::log(10.0) / 40.0);
    const auto q = std::max(quality.load(std::memory_order_relaxed), minimumQ);

    const auto w0 = (float)(2.0 * juce::MathConstants<double>::pi * (double)fc / (double)sampleRate);
    const auto cosW = std::cos(w0);
    const auto sinW = std::sin(w0);
    const auto alpha = sinW / (2.0f * q);

    // Every coefficient starts at zero, so a branch sets only what it needs. The feedback terms c1
    // and c2 are stored with their sign already turned and are added, not subtracted, in the
    // recursion.
    Coefficients c;

    switch (type)
    {
        case onePoleLowPass:
        case onePoleHighPass:
        {
            // For 1000 Hz at 48000 Hz the pole is exp(-0.1309) = 0.877, giving the low-pass b0 =
            // 0.123 and unity gain at DC. A pole of 0 makes the low-pass a plain pass-through.
            const auto pole = above ? 0.0f : std::exp(-2.0f * juce::MathConstants<float>::pi * fc / (float)sampleRate);
            if (type == onePoleLowPass)
            {
                c.b0 = 1.0f - pole;
            }
            else
            {
                c.b0 = (1.0f + pole) / 2.0f;
                c.b1 = -(1.0f + pole) / 2.0f;
            }
            c.c1 = pole;
            order = 1;
            break;
        }

        case lowPass:
            if (above)
            {
                c.b0 = 1.0f;
            }
            else
            {
                const auto a0 = 1.0f + alpha;
                c.b0 = c.b2 = (1.0f - cosW) / 2.0f / a0;
                c.b1 = (1.0f - cosW) / a0;
                c.c1 = 2.0f * cosW / a0;
                c.c2 = -(1.0f - alpha) / a0;
            }
            order = 2;
            break;

        case highPass:
            // Above the limit the coefficients stay all zero and the output is silent, since the
            // whole pass band would lie beyond the usable range. The band-pass does the same.
            if (! above)
            {
                const auto a0 = 1.0f + alpha;
                c.b0 = c.b2 = (1.0f + cosW) / 2.0f / a0;
                c.b1 = -(1.0f + cosW) / a0;
                c.c1 = 2.0f * cosW / a0;
                c.c2 = -(1.0f - alpha) / a0;
            }
            order = 2;
            break;

        case bandPass:
            if (! above)
            {
                const auto a0 = 1.0f + alpha;
                // This raises the gain at the centre frequency to sqrt(q + 1), so a Q of 3 doubles
                // the signal there.
                const auto scale = std::sqrt(q + 1.0f);
                c.b0 = alpha * scale / a0;
                c.b2 = -alpha * scale / a0;
                c.c1 = 2.0f * cosW / a0;
                c.c2 = -(1.0f - alpha) / a0;
            }
            order = 2;
            break;

        case notch:
            if (above)
            {
                c.b0 = 1.0f;
            }
            else
            {
                // The square root softens the Q control: a setting of 4 gives the width of a Q of
                // 2. Both shelves treat Q the same way in sigma.
                const auto alphaN = sinW / (2.0f * std::sqrt(q));
                const auto a0 = 1.0f + alphaN;
                c.b0 = c.b2 = 1.0f / a0;
                c.b1 = -2.0f * cosW / a0;
                c.c1 = 2.0f * cosW / a0;
                c.c2 = -(1.0f - alphaN) / a0;
            }
            order = 2;
            break;

        case peak:
            if (above)
            {
                c.b0 = 1.0f;
            }
            else
            {
                // At the centre the gain is (alpha * a) / (alpha / a) = a * a = k. At 0 dB a is 1,
                // numerator and denominator match, and the signal passes unchanged.
                const auto a0 = 1.0f + alpha / a;
                c.b0 = (1.0f + alpha * a) / a0;
                c.b1 = -2.0f * cosW / a0;
                c.b2 = (1.0f - alpha * a) / a0;
                c.c1 = 2.0f * cosW / a0;
                c.c2 = -(1.0f - alpha / a) / a0;
            }
            order = 2;
            break;

        case lowShelf:
            if (above)
            {
                // With the corner above the limit the whole signal lies on the boosted or cut
                // side, so a flat gain of k stands in for the shelf. The high shelf has the
                // opposite case and passes the signal as it is.
                c.b0 = k;
            }
            else
            {
                const auto sigma = std::sqrt(a) * sinW / std::sqrt(q);
                const auto a0 = (a + 1.0f) + (a - 1.0f) * cosW + sigma;
                c.b0 = a * ((a + 1.0f) - (a - 1.0f) * cosW + sigma) / a0;
                c.b1 = 2.0f * a * ((a - 1.0f) - (a + 1.0f) * cosW) / a0;
                c.b2 = a * ((a + 1.0f) - (a - 1.0f) * cosW - sigma) / a0;
                c.c1 = 2.0f * ((a - 1.0f) + (a + 1.0f) * cosW) / a0;
                c.c2 = -((a + 1.0f) + (a - 1.0f) * cosW - sigma) / a0;
            }
            order = 2;
            break;

        case highShelf:
            if (above)
            {
                c.b0 = 1.0f;
            }
            else
            {
                const auto sigma = std::sqrt(a) * sinW / std::sqrt(q);
                const auto a0 = (a + 1.0f) - (a - 1.0f) * cosW + sigma;
                c.b0 = a * ((a + 1.0f) + (a - 1.0f) * cosW + sigma) / a0;
                c.b1 = -2.0f * a * ((a - 1.0f) + (a + 1.0f) * cosW) / a0;
                c.b2 = a * ((a + 1.0f) + (a - 1.0f) * cosW - sigma) / a0;
                c.c1 = -2.0f * ((a - 1.0f) - (a + 1.0f) * cosW) / a0;
                c.c2 = -((a + 1.0f) - (a - 1.0f) * cosW - sigma) / a0;
            }
            order = 2;
            break;

        // An unknown type keeps the coefficients and order it had; with the initial order of 0,
        // run leaves the samples untouched.
        default: return;
    }

    current = c;
}

void EqSection::setFrequency(float hz)
{
    const juce::ScopedLock sl(lock);

    const auto newFrequency = std::max(hz, minimumFrequency);
    // The ratio is folded to 1 or more, so jumps up and down count alike: 1000 to 4000 Hz gives
    // 0.25, then 4, which exceeds 3 and arms a fade.
    auto ratio = frequency / newFrequency;
    if (ratio < 1.0f)
        ratio = 1.0f / ratio;

    previousAboveLimit = aboveLimit;
    aboveLimit = newFrequency > upperLimit();

    if (ratio > 3.0f || aboveLimit != previousAboveLimit)
    {
        // The state is copied along with the coefficients, so the old filter goes on from exactly
        // where it was while the new one takes over.
        previous = current;
        previousState = state;
        if (! fadeSuppressed)
            fadeArmed = true;
    }

    frequency = newFrequency;
    fadeSuppressed = false;
}

void EqSection::prepare(double newSampleRate, int blockSize)
{
    float storedFrequency;
    {
        const juce::ScopedLock sl(lock);
        storedFrequency = frequency;
        sampleRate = (int32_t)newSampleRate;
        fadeBuffer.assign((size_t)std::max(2 * blockSize, minimumFadeBufferLength), 0.0f);

        current = {};
        previous = {};
        state = {};
        previousState = {};
        fadeArmed = false;
        fadeSuppressed = false;
        aboveLimit = false;
        previousAboveLimit = false;
    }

    // The stored frequency is set again so that it is compared with the limit of the new sample
    // rate.
    setFrequency(storedFrequency);

    {
        const juce::ScopedLock sl(lock);
        // The flag holds until the next setFrequency, so the first change after preparing takes
        // effect without a fade.
        fadeSuppressed = true;
    }
    updateCoefficients();
}

void EqSection::run(int order, const Coefficients& k, State& s, float* samples, int numSamples) noexcept
{
    if (order == 1)
    {
        auto x1 = s.x1, y1 = s.y1;
        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = samples[i];
            const auto y = k.b0 * x + k.b1 * x1 + k.c1 * y1;
            x1 = x;
            y1 = y;
            samples[i] = y;
        }
        s.x1 = x1;
        s.y1 = y1;
    }
    else if (order == 2)
    {
        obx::dsp::runBiquad(k.b0, k.b1, k.b2, k.c1, k.c2, s, samples, numSamples);
    }
}

void EqSection::process(float* samples, int numSamples) noexcept
{
    const juce::ScopedLock sl(lock);

    if (! fadeArmed || fadeBuffer.empty())
    {
        run(order, current, state, samples, numSamples);
        return;
    }

    // Cross-fade linearly from the previous coefficients over the whole block, a buffer's
    // length at a time.
    const auto step = 1.0f / (float)numSamples;
    // A 150-sample block with a 64-sample buffer runs as 64, 64 and 22. Both states carry over
    // between pieces, so the split leaves no seam.
    const auto chunkLength = (int)fadeBuffer.size();

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const auto n = std::min(chunkLength, numSamples - start);
        auto* block = samples + start;
        auto* old = fadeBuffer.data();

        // Both filters need the same unfiltered input, so it is copied before the new filter
        // overwrites the block.
        std::copy(block, block + n, old);
        run(order, previous, previousState, old, n);
        run(order, current, state, block, n);

        for (int i = 0; i < n; ++i)
        {
            // The weight counts from the start of the whole block, not of the piece. Four samples
            // get 0, 0.25, 0.5 and 0.75, and the next block runs on the new filter alone.
            const auto w = (float)(start + i) * step;
            block[i] = (1.0f - w) * old[i] + w * block[i];
        }
    }

    fadeArmed = false;
}
} // namespace nmdl
