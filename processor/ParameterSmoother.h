#pragma once

#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>

namespace cmn
{
// One entry of the parameter smoother table. A parameter change marks it (any thread); the
// message thread computes the new target and publishes it; the audio thread picks the published
// target up at the start of its next block and ramps to it. The audio thread never waits, and the
// ramp itself is only ever touched by the audio thread (or by prepare, which never overlaps it).
class ParameterSmoother
{
public:
    ParameterSmoother() = default;

    // Any thread.
    void markPending() noexcept { pending.store(true, std::memory_order_release); }
    bool takePending() noexcept { return pending.exchange(false, std::memory_order_acq_rel); }
    bool isPending() const noexcept { return pending.load(std::memory_order_acquire); }

    // Message thread: the target the audio thread should ramp to.
    void publishTarget(float newTarget) noexcept { target.store(newTarget, std::memory_order_release); }
    float getPublishedTarget() const noexcept { return target.load(std::memory_order_acquire); }

    // Prepare (never during a block): new ramp length, value jumps to the published target.
    void prepare(int rampLengthInSamples)
    {
        value.reset(rampLengthInSamples);
        value.setCurrentAndTargetValue(getPublishedTarget());
    }

    // Audio thread: the smoothed value, with the latest published target applied.
    juce::SmoothedValue<float>& getForAudioThread() noexcept
    {
        value.setTargetValue(getPublishedTarget());
        return value;
    }

private:
    std::atomic<bool> pending { false };
    std::atomic<float> target { 0.0f };
    juce::SmoothedValue<float> value { 0.0f };
};
}
