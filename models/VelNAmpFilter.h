#pragma once

#include "models/EqSection.h"
#include "models/ModelStage.h"
#include "models/ToneControls.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

namespace nmdl
{
// The mono amplifier stage: drive, neural model stage (engines built in the background and
// crossfaded in), 5 Hz high-pass, presence, tone controls, master and level.
//
// New model data may arrive on any thread; it is inflated there and parked, and the next audio
// block that gets the stage's lock without waiting hands it on. The stage is silent until the
// owner has set master and level.
class VelNAmpFilter
{
public:
    // The tone stack's message-thread work goes to the owner's mailbox (a null one: its own).
    explicit VelNAmpFilter(std::shared_ptr<obx::concurrency::MessageThreadMailbox> mailbox = {});
    virtual ~VelNAmpFilter();

    VelNAmpFilter(const VelNAmpFilter&) = delete;
    VelNAmpFilter& operator=(const VelNAmpFilter&) = delete;

    void prepare(double sampleRate, int maximumBlockSize);

    // Audio thread; input and output may be the same buffer. Blocks longer than the prepared
    // size are processed in slices.
    void process(const float* input, float* output, int numSamples) noexcept;

    // Divides channel 0 by divisor (when above 1 and enabled), processes it and copies it over
    // every other channel, then applies outputGain when it is not 1.
    void processBuffer(juce::AudioBuffer<float>& buffer, int numSamples, int divisor) noexcept;

    // Any thread. Data is a zlib stream when unpackedSize is neither 0 nor storedSize, else raw
    // bytes. A newer call replaces data still parked. Always returns an empty text: data that
    // cannot be read, a damaged stream or a failed allocation leave the current model playing.
    juce::String setModelData(float gainDb, const void* data, int storedSize, int unpackedSize);
    juce::String setModelData(float gainDb, const juce::MemoryBlock& data);

    // Any thread. Morph position 0 to 1 (clamped).
    void setGain(float position) noexcept;
    // Any thread. 0 gives -4 dB, 0.5 flat, 1 +12 dB at 2500 Hz.
    void setPresence(float value);
    // Any thread. Above 0.5 drive up to +6 dB and master up to +8 dB; below, master 2 x value.
    void setMaster(float value) noexcept;
    // Any thread. Level in dB; -100 or less is silence.
    void setLevelDb(float levelDb) noexcept;

    ModelStage& getModelStage() noexcept { return *modelStage; }
    const ModelStage& getModelStage() const noexcept { return *modelStage; }
    // The settings as the setters left them: presence gain in dB, the targets of the three ramps.
    float getPresenceDb() const noexcept { return presence.getGain(); }
    float getDriveTarget() const noexcept { return driveGain.target.load(std::memory_order_relaxed); }
    float getMasterTarget() const noexcept { return masterGain.target.load(std::memory_order_relaxed); }
    float getLevelTarget() const noexcept { return levelGain.target.load(std::memory_order_relaxed); }

    // Written directly by the owner.
    std::atomic<bool> enabled { true };         // false skips drive, model stage and presence
    std::atomic<bool> parallelRender { false }; // lets engines render model pairs in parallel
    std::atomic<bool> toneStackOn { false };

private:
    // Ramps are advanced by the audio thread only; setters leave their targets here.
    struct GainRamp
    {
        juce::LinearSmoothedValue<float> ramp { 0.0f };
        std::atomic<float> target { 0.0f };

        void setTarget(float value) noexcept { target.store(value, std::memory_order_relaxed); }
        void takeTarget() noexcept { ramp.setTargetValue(target.load(std::memory_order_relaxed)); }
        void prepare(double sampleRate) noexcept;
        void apply(float* samples, int numSamples) noexcept;
    };

    void handOverModelData() noexcept;
    void parkModelData(std::unique_ptr<juce::MemoryBlock> data, float gainDb);
    void processSlice(float* samples, int numSamples) noexcept;

    double sampleRate = 48000.0;
    int blockSize = 1024;
    juce::CriticalSection stageLock;
    std::unique_ptr<juce::MemoryBlock> pendingModelData; // guarded by stageLock
    float pendingGainDb = 0.0f;                          // guarded by stageLock
    std::unique_ptr<ModelStage> modelStage;
    EqSection presence { EqSection::peak, 2500.0f, 0.3f };
    float presenceMaxDb = 12.0f;
    float presenceMinDb = -4.0f;
    float driveMaxDb = 6.0f;
    GainRamp driveGain;
    float outputMaxDb = 8.0f;
    GainRamp masterGain;
    GainRamp levelGain;

public:
    ToneControls toneControls;
    // Applied by the owner to its whole buffer after the stage when it is not 1.
    float outputGain = 1.0f;
};
} // namespace nmdl
