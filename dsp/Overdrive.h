#pragma once

#include "dsp/InternalRateResampler.h"

#include <array>
#include <atomic>

// Soft-clipping overdrive: a drive-dependent treble pre-emphasis whose excess over the dry
// signal is soft-clipped and added back, then a one-pole tone low-pass and an output level.
// It always runs at 96 kHz (its filters are designed for that rate): directly when the host runs
// there, otherwise inside its own stereo internal-rate resampler.
class Overdrive
{
public:
    static constexpr int internalSampleRate = 96000;

    Overdrive();

    // Not while a block is being processed. Clears the filters and restarts the level glide.
    void prepare(double hostSampleRate, int maxBlockSize);

    void setEnabled(bool shouldBeEnabled) noexcept { enabled.store(shouldBeEnabled, std::memory_order_relaxed); }
    void setDrive(float newDrive) noexcept { drive.store(newDrive, std::memory_order_relaxed); }
    void setLevelDb(float newLevelDb) noexcept { levelDb.store(newLevelDb, std::memory_order_relaxed); }
    void setToneHz(float newToneHz) noexcept { toneHz.store(newToneHz, std::memory_order_relaxed); }
    bool isEnabled() const noexcept { return enabled.load(std::memory_order_relaxed); }
    float getDrive() const noexcept { return drive.load(std::memory_order_relaxed); }
    float getLevelDb() const noexcept { return levelDb.load(std::memory_order_relaxed); }
    float getToneHz() const noexcept { return toneHz.load(std::memory_order_relaxed); }

    // One host block; input and output are channel pairs and may be the same channels. A null
    // second channel (one-channel buffer) is never read or written.
    void process(const float* const* input, float* const* output, int numSamples) noexcept;

    // The processing proper, at 96 kHz.
    void processInternal(const float* const* input, float* const* output, int numSamples) noexcept;

    // Filter constants for 96 kHz, set by prepare().
    double getZeroFactor() const noexcept { return zeroFactor; }
    double getPoleFeedback() const noexcept { return poleFeedback; }
    double getPoleScale() const noexcept { return poleScale; }
    double getToneScale() const noexcept { return toneScale; }
    const InternalRateResampler& getResampler() const noexcept { return resampler; }

private:
    struct ChannelState
    {
        double levelGain = 0.0;
        double xPrev = 0.0;
        double yPrev = 0.0;
        double vPrev = 0.0;
        double zPrev = 0.0;
    };

    void copyThrough(const float* const* input, float* const* output, int numSamples) const noexcept;

    InternalRateResampler resampler { double(internalSampleRate), 2 };
    InternalRateResampler::Callback callback;
    std::atomic<bool> enabled { true };
    std::atomic<float> drive { 0.5f };
    std::atomic<float> levelDb { -16.0f };
    std::atomic<float> toneHz { 400.0f };
    double hostSampleRate = 48000.0;
    double zeroFactor = 0.0;
    double poleFeedback = 0.0;
    double poleScale = 0.0;
    double toneScale = 0.0;
    std::array<ChannelState, 2> state {};
    bool prepared = false;
};
