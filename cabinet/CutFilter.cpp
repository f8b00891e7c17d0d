/*
 * Runs one second-order low-pass or high-pass in place over a single channel, with a cutoff that
 * may be set from another thread. Setters only store a request and raise a flag; process takes the
 * request at the start of a block and recomputes the coefficients there. After a large jump the
 * old coefficients and state live on as a second filter, which process blends out within one
 * block. Changes of sample rate or block size go through prepare, which resizes the fade buffer
 * and must not overlap process.
 */
#include "cabinet/CutFilter.h"

#include <algorithm>
#include <cmath>

namespace ircab
{
namespace
{
constexpr double pi = 3.141592653589793;
// Below this distance from Nyquist the filters stop being meaningful.
constexpr float guardBelowNyquist = 500.0f;
constexpr float minimumFrequency = 0.1f;
constexpr float minimumQ = 0.1f;
// Jumps by more than this factor are crossfaded.
constexpr float crossfadeRatio = 3.0f;
} // namespace

CutFilter::CutFilter(Kind filterKind, float hz, float filterQ)
    : kind(filterKind)
    , frequency(std::max(hz, minimumFrequency))
    , q(filterQ)
    , requestedFrequency(hz)
    , temp(static_cast<std::size_t>(2 * blockSize), 0.0f)
{
    updateCoefficients();
}

void CutFilter::prepare(double newSampleRate, int newBlockSize)
{
    sampleRate = static_cast<int>(std::lround(newSampleRate));
    blockSize = newBlockSize;
    temp.assign(static_cast<std::size_t>(2 * std::max(1, newBlockSize)), 0.0f);
    currentState = {};
    previousState = {};
    crossfadePending = false;
    // Cleared before the request is read, so a setFrequency arriving in between raises the flag
    // again and is not lost.
    frequencyChanged.store(false, std::memory_order_relaxed);
    frequency = std::max(requestedFrequency.load(std::memory_order_relaxed), minimumFrequency);
    firstSincePrepare = true;
    updateCoefficients();
}

void CutFilter::clearState() noexcept
{
    currentState = {};
    previousState = {};
}

void CutFilter::setFrequency(float hz) noexcept
{
    // Value first, then the releasing flag: the acquiring exchange in applyRequestedFrequency sees
    // this value or a newer one.
    requestedFrequency.store(hz, std::memory_order_relaxed);
    frequencyChanged.store(true, std::memory_order_release);
}

// The open end of each range switches the filter off: a high cut clamped to 20000 Hz fails the
// 19999 test, a low cut at 20 Hz fails the 20.1 test.
void CutFilter::setCutClamped(float hz) noexcept
{
    if (kind == Kind::lowPass)
    {
        const auto v = std::clamp(hz, 500.0f, 20000.0f);
        setFrequency(v);
        setActive(v < 19999.0f);
    }
    else
    {
        const auto v = std::clamp(hz, 20.0f, 500.0f);
        setFrequency(v);
        setActive(v > 20.1f);
    }
}

bool CutFilter::isAboveGuard(float hz) const noexcept
{
    // At 44100 Hz the limit is 22050 - 500 = 21550 Hz.
    return hz > static_cast<float>(sampleRate) * 0.5f - guardBelowNyquist;
}

void CutFilter::updateCoefficients() noexcept
{
    aboveGuard = isAboveGuard(frequency);
    if (aboveGuard)
    {
        // A high cut this close to Nyquist passes everything; a low cut there leaves nothing.
        current = kind == Kind::lowPass ? Coefficients {} : Coefficients { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        return;
    }

    const auto f = std::max(frequency, minimumFrequency);
    const auto w = static_cast<float>(2.0 * pi * static_cast<double>(f) / static_cast<double>(sampleRate));
    const auto cosW = std::cos(w);
    const auto alpha = std::sin(w) / (2.0f * std::max(q, minimumQ));
    const auto a0 = 1.0f + alpha;

    // Cookbook low-pass and high-pass, feedback coefficients stored with flipped signs.
    if (kind == Kind::lowPass)
    {
        current.b0 = (1.0f - cosW) / 2.0f / a0;
        current.b1 = (1.0f - cosW) / a0;
    }
    else
    {
        current.b0 = (1.0f + cosW) / 2.0f / a0;
        current.b1 = -(1.0f + cosW) / a0;
    }
    current.b2 = current.b0;
    current.a1 = 2.0f * cosW / a0;
    current.a2 = -(1.0f - alpha) / a0;
}

void CutFilter::applyRequestedFrequency() noexcept
{
    if (frequencyChanged.exchange(false, std::memory_order_acquire))
        changeFrequency(requestedFrequency.load(std::memory_order_relaxed));
}

void CutFilter::changeFrequency(float hz) noexcept
{
    hz = std::max(hz, minimumFrequency);
    const auto wasAboveGuard = aboveGuard;
    // Both values are at least minimumFrequency, so this never divides by zero. 1000 to 3500 Hz
    // gives 3.5 and fades; 1000 to 2500 Hz gives 2.5 and just swaps coefficients, keeping the
    // state.
    const auto ratio = std::max(frequency, hz) / std::min(frequency, hz);

    if (ratio > crossfadeRatio || isAboveGuard(hz) != wasAboveGuard)
    {
        previous = current;
        previousState = currentState;
        // The first change after prepare is the host re-applying its settings: nothing to hear yet.
        if (! firstSincePrepare)
            crossfadePending = true;
    }

    frequency = hz;
    updateCoefficients();
    firstSincePrepare = false;
}

void CutFilter::filter(const Coefficients& c, State& s, float* samples, int numSamples) noexcept
{
    obx::dsp::runBiquad(c.b0, c.b1, c.b2, c.a1, c.a2, s, samples, numSamples);
}

void CutFilter::process(float* samples, int numSamples) noexcept
{
    // Taken even while inactive, so the coefficients are current when the filter is switched on
    // again.
    applyRequestedFrequency();
    if (! active.load(std::memory_order_relaxed) || numSamples <= 0)
        return;

    if (! crossfadePending)
    {
        filter(current, currentState, samples, numSamples);
        return;
    }

    // Old and new responses side by side, blended linearly over the block (at most the prepared
    // length of temp, so the audio thread never allocates).
    const auto fadeLength = std::min(numSamples, static_cast<int>(temp.size()));
    // Copied before the in-place filtering below overwrites the input both filters need.
    std::copy(samples, samples + fadeLength, temp.begin());
    filter(previous, previousState, temp.data(), fadeLength);
    filter(current, currentState, samples, numSamples);

    const auto step = 1.0f / static_cast<float>(fadeLength);
    for (int i = 0; i < fadeLength; ++i)
    {
        // For four samples t runs 0, 0.25, 0.5, 0.75; whatever follows the fade is the new filter
        // alone.
        const auto t = static_cast<float>(i) * step;
        samples[i] = (1.0f - t) * temp[static_cast<std::size_t>(i)] + t * samples[i];
    }
    crossfadePending = false;
}
} // namespace ircab
