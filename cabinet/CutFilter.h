#pragma once

#include <atomic>
#include <vector>

#include "dsp/BiquadBlock.h"

namespace ircab
{
// Second-order low-pass (high cut) or high-pass (low cut) of the cabinet's output sides. A
// cut-off that jumps by more than a factor of 3 is crossfaded from the old response to the new
// one over one block, so sweeping the knob does not click.
//
// Frequency and active flag may be set from any thread; the audio thread takes the newest
// frequency at the start of its next block and computes the coefficients there, so it never
// filters with a half-written set.
class CutFilter
{
public:
    enum class Kind
    {
        lowPass = 2,  // high cut
        highPass = 3, // low cut
    };

    CutFilter(Kind kind, float frequency, float q);

    // Not while the audio thread runs this filter.
    void prepare(double sampleRate, int blockSize);

    // Any thread. Applied at the start of the next block.
    void setFrequency(float hz) noexcept;
    void setActive(bool shouldBeActive) noexcept { active.store(shouldBeActive, std::memory_order_relaxed); }

    // The cabinet's ranges: a high cut lies in 500..20000 Hz and is off from 19999 Hz up; a low
    // cut lies in 20..500 Hz and is off at 20.1 Hz and below.
    void setCutClamped(float hz) noexcept;

    // Audio thread: filters in place.
    void process(float* samples, int numSamples) noexcept;
    // Audio thread: forgets the signal heard so far, as if it had been silent.
    void clearState() noexcept;

    Kind getKind() const noexcept { return kind; }
    float getFrequency() const noexcept { return requestedFrequency.load(std::memory_order_relaxed); }
    bool isActive() const noexcept { return active.load(std::memory_order_relaxed); }

private:
    struct Coefficients
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    using State = obx::dsp::BiquadState;

    static void filter(const Coefficients& c, State& s, float* samples, int numSamples) noexcept;

    bool isAboveGuard(float hz) const noexcept;
    void updateCoefficients() noexcept;
    void applyRequestedFrequency() noexcept;
    void changeFrequency(float hz) noexcept;

    const Kind kind;
    float frequency;
    float q;
    std::atomic<float> requestedFrequency;
    std::atomic<bool> frequencyChanged { false };
    std::atomic<bool> active { true };

    Coefficients current, previous;
    State currentState, previousState;
    bool firstSincePrepare = true;
    bool aboveGuard = false;
    bool crossfadePending = false;
    int sampleRate = 48000; // whole Hz
    int blockSize = 256;
    std::vector<float> temp; // the block through the previous set during a crossfade
};
} // namespace ircab
