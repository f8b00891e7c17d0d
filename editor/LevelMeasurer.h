#pragma once

#include <atomic>
#include <cstdint>
#include <juce_audio_basics/juce_audio_basics.h>

// Turns audio blocks into per-channel levels for meters. The audio thread measures each block
// into every registered client; a meter reads and clears its own client at its own pace. Both
// sides touch a client only under its spin lock, for a few instructions at a time.
class LevelMeasurer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LevelMeasurer>;

    static constexpr int maxChannels = 6;

    enum Mode
    {
        peakMode = 0,
        rmsMode = 1,
        averageAndSpreadMode = 2
    };

    struct Slot
    {
        uint32_t timeMs = 0;
        float levelDb = -100.0f;
        float linearLevel = 0.0f;
    };

    // The record a meter owns and registers with a measurer.
    class Client
    {
    public:
        virtual ~Client() = default;

        int getNumChannels() const;
        bool wasResetSinceLastCheck();

        // Every slot back to {0, -100 dB, 0}, clip marks cleared, the reset mark set.
        void reset();
        // The highest held level of the measured channels (-100 when none); then every slot's
        // level back to -100 dB, keeping time stamps, clip marks and the channel count.
        float resetPeaks();
        // The held level of one channel, which then starts again from -100 dB.
        Slot takeLevel(int channel);
        bool isClipped(int channel) const;

    private:
        friend class LevelMeasurer;

        Slot slots[maxChannels];
        bool clipped[maxChannels] = {};
        Slot extraSlot;
        int32_t numChannels = 0;
        bool wasReset = false;
        mutable juce::SpinLock lock;
    };

    explicit LevelMeasurer(float floorDb);
    ~LevelMeasurer() override;

    // Audio thread, once per block. When a client is being added or removed at that moment the
    // block is skipped rather than waited for.
    void measure(const juce::AudioBuffer<float>& buffer, int numSamples);
    void reset();

    void addClient(Client* client);
    void removeClient(Client* client);
    int getNumClients() const;

    int getMode() const;
    void setMode(int newMode);
    float getFloorDb() const noexcept { return floorDb; }
    float getOverallLevel() const noexcept { return overallLevel.load(); }

private:
    void measureChannels(
        const juce::AudioBuffer<float>& buffer, int numSamples, bool rms, uint32_t now, float& blockDb);
    void measureAverageAndSpread(const juce::AudioBuffer<float>& buffer, int numSamples, uint32_t now, float& blockDb);
    float toDb(float linear) const;
    static void raise(Client& client, int channel, uint32_t now, float db, float linear);

    const float floorDb;
    int32_t mode = peakMode;
    uint8_t resetFlag = 1;
    std::atomic<float> overallLevel { -100.0f };
    juce::Array<Client*> clients;
    juce::CriticalSection lock;

    JUCE_DECLARE_WEAK_REFERENCEABLE(LevelMeasurer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LevelMeasurer)
};
