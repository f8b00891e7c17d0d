#pragma once

#include "effects/VelChorusStereo.h"
#include "effects/VelRoomAndHallReverb.h"
#include "dsp/InternalRateResampler.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace juce
{
class MidiBuffer;
}

// The last stage of the product's chain: the stereo chorus, then the room or the hall reverb.
// Both engines are built once for 44.1 kHz and always run at that rate, inside a stereo
// internal-rate resampler, whatever the host's rate. Parameter changes may come from any thread;
// process() runs on the audio thread and never allocates.
class EffectsSection
{
public:
    static constexpr double internalSampleRate = 44100.0;

    // The chorus engine, the lock held around each of its parameter changes and blocks, and the
    // "chorus_on" flag.
    class ChorusHolder
    {
    public:
        ChorusHolder();

        // Engine row index (0 speed, 1 depth, 2 centre, 3 dry/wet) from 0..1 over the row's range.
        void setNormalised(int index, float value);

        vel_effects::VelChorusStereo* getEngine() const noexcept { return engine.get(); }
        const juce::CriticalSection& getLock() const noexcept { return lock; }

        std::atomic<bool> enabled { false };

    private:
        // Declared in this order so that the lock goes before the engine.
        std::unique_ptr<vel_effects::VelChorusStereo> engine;
        juce::CriticalSection lock;
    };

    // The room and hall pair with the "reverb_on" flag. Both engines always hold the same
    // settings, so switching keeps time, damping, pre-delay and mix, and each keeps its tail.
    class OxRoomAndHallReverb : public vel_effects::VelRoomAndHallReverb
    {
    public:
        OxRoomAndHallReverb();
        ~OxRoomAndHallReverb() override;

        // Index 0 chooses the engine (above 0: room, otherwise hall); indices 1..5 set engine rows
        // 0..4 (time, low damp, high damp, pre-delay, wet) of both engines from 0..1 over the range.
        void setNormalised(int index, float value);
        // Under the pair's lock, like any parameter change.
        void setHallActive(bool hall);

        std::atomic<bool> enabled { false };
    };

    EffectsSection();
    ~EffectsSection();

    EffectsSection(const EffectsSection&) = delete;
    EffectsSection& operator=(const EffectsSection&) = delete;

    // Not while a block is being processed.
    void prepare(double hostSampleRate, int maximumBlockSize);
    // Clears the resampler's buffered audio; the effects keep their tails.
    void reset() noexcept;

    // Processes a host block in place. channels[1] may be null for a one-channel buffer: the
    // section then runs on channel 0 alone. Before the first prepare the audio passes unchanged.
    void process(float* const* channels, int numSamples, juce::MidiBuffer& midi);

    ChorusHolder& getChorus() noexcept { return chorus; }
    OxRoomAndHallReverb& getReverb() noexcept { return reverb; }
    const InternalRateResampler& getResampler() const noexcept { return resampler; }

private:
    // Runs at 44.1 kHz: chorus from input to output (or a copy), then the active reverb in place.
    void runEffects(const float* const* input, float* const* output, int numFrames, juce::MidiBuffer& midi);

    InternalRateResampler resampler { internalSampleRate, 2 };
    InternalRateResampler::MidiCallback effectsStage;
    ChorusHolder chorus;
    OxRoomAndHallReverb reverb;
};
