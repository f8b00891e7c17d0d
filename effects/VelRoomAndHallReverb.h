#pragma once

#include "effects/VelEffectDsp.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace vel_effects
{
// The voicing of one reverb character: input filter, allpass gains and tap lengths in samples,
// and the feedback range that the time parameter sweeps.
struct ReverbVoicing
{
    float inputGain;
    float inputDamping;
    float inputFrequency;
    float diffusionGain1;
    float diffusionGain2;
    float tankGain1;
    float tankGain2;
    int diffusionDelay1;
    int diffusionDelay2;
    int leftTankDelay1;
    int leftTankDelay2;
    int rightTankDelay1;
    int rightTankDelay2;
    int crossDelayLeftToRight;
    int crossDelayRightToLeft;
    float feedbackBase;
    float feedbackRange;
};

// Stereo reverb: the mono sum goes through a pre-delay, a state-variable input filter and two
// diffusion allpasses into two damped allpass tanks that feed each other in a figure-of-eight
// through long cross delays. The dry signal always passes at unity.
class VelReverbBase : public VelEffectDsp
{
public:
    static constexpr int shortLineLength = 8192;
    static constexpr int shortLineMask = shortLineLength - 1;
    static constexpr int crossLineLength = 32768;
    static constexpr int crossLineMask = crossLineLength - 1;

    enum Row
    {
        timeRow = 0,
        lowDampRow,
        highDampRow,
        preDelayRow, // milliseconds, used unnormalised
        wetRow,
        inputRow,
        rowCount
    };

    ~VelReverbBase() override;

    int getEngineId() const override { return 345; }
    void setParameter(int index, float value) override;
    // Where SIMD is available, runs in chunks stage by stage with the allpasses vectorised over
    // time; bit for bit the same as processPortable, the plain per-sample form.
    void process(juce::MidiBuffer* midi, const float* const* input, float* const* output, int numSamples) override;
    void processPortable(const float* const* input, float* const* output, int numSamples) noexcept;

    // The time sweeps the feedback over the voicing's range; the low damping moves the tanks' DC
    // blocker.
    void updateFeedback();
    void updateLowDamp();

    const ReverbVoicing& getVoicing() const noexcept { return voicing; }
    float getFeedbackTarget() const noexcept { return feedback.target; }
    float getFeedback() const noexcept { return feedback.state; }
    float getLowDampPoleTarget() const noexcept { return lowDampPole.target; }
    float getHighDampCoefficientTarget() const noexcept { return highDampCoefficient.target; }
    int getPreDelaySamples() const noexcept { return preDelaySamples; }
    float getWetTarget() const noexcept { return wet.target; }
    float getInputLevelTarget() const noexcept { return inputLevel.target; }

protected:
    VelReverbBase(float sampleRate, const ReverbVoicing& voicing);

    // Pole of the tanks' DC blocker: near 1 Hz at no low damping, near 1 kHz at full.
    static float lowDampPoleFor(float normalisedLowDamp) noexcept;

    void setFeedbackTarget(float target) noexcept { feedback.target = target; }
    void setLowDampPoleTarget(float target) noexcept { lowDampPole.target = target; }
    float getNormalisedTime() const noexcept { return normalisedTime; }
    float getNormalisedLowDamp() const noexcept { return normalisedLowDamp; }

private:
    // Steps per chunk of the staged path: fewer than every delay inside the network, so a chunk
    // reads only what earlier chunks wrote.
    static constexpr int chunkLength = 256;
    // Keeps the pre-delay inside its line with room for a chunk (the parameter's 100 ms is 4410).
    static constexpr int maximumPreDelaySamples = shortLineLength - chunkLength - 2;

    struct ChunkBuffers;
#if defined(__SSE2__)
    void processChunk(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) noexcept;
#endif

    const ReverbVoicing& voicing;

    float normalisedTime = 0.0f;
    float normalisedLowDamp = 0.0f;
    int preDelaySamples = 0;

    OnePoleSmoother inputLevel;
    OnePoleSmoother feedback;
    OnePoleSmoother lowDampPole;
    OnePoleSmoother highDampCoefficient;
    OnePoleSmoother wet;

    // One ring per delay. The value step k computes is stored at index k + 1, and a tap of
    // delay d for step k reads index k - 1 - d: the value of step k - 2 - d.
    std::unique_ptr<float[]> preDelayRing;
    std::unique_ptr<float[]> diffusionRings[2];
    std::unique_ptr<float[]> tankRings[4];  // left allpasses 1 and 2, right allpasses 1 and 2
    std::unique_ptr<float[]> crossRings[2]; // left tank to right, right tank to left
    std::unique_ptr<ChunkBuffers> chunk;
    std::uint32_t step = 0;

    float bandPass = 0.0f;
    float lowPass = 0.0f;
    float diffusionHold = 0.0f; // A1: the first diffusion allpass's previous output
    float tankInputHold = 0.0f; // A2: the second diffusion allpass's previous output
    float leftHighDamp = 0.0f;
    float leftLowDamp = 0.0f; // DL
    float leftBetween = 0.0f; // M: the left tank's first allpass's previous output
    float rightHighDamp = 0.0f;
    float rightLowDamp = 0.0f; // DR
    float rightBetween = 0.0f; // E
};

class VelReverbRoom : public VelReverbBase
{
public:
    static const ReverbVoicing voicing;
    static const ParamDescriptor parameters[rowCount];

    explicit VelReverbRoom(double sampleRate);

    int getEngineId() const override { return 0x370000; }
};

class VelReverbHall : public VelReverbBase
{
public:
    static const ReverbVoicing voicing;
    static const ParamDescriptor parameters[rowCount];

    explicit VelReverbHall(double sampleRate);

    int getEngineId() const override { return 0x350000; }
};

// Room and hall engines that always hold the same settings, one of them active. Parameter
// changes and the switch (any thread) and processing (audio thread) meet under a spin lock, so
// a switch is glitch-free at block boundaries and the inactive engine keeps its tail.
class VelRoomAndHallReverb : public VelEffectDsp
{
public:
    // Row 0 chooses the engine (above 0: room, otherwise hall); rows 1..6 are the engines' rows.
    static constexpr int typeRow = 0;
    static constexpr int rowCount = 7;

    explicit VelRoomAndHallReverb(double sampleRate);
    ~VelRoomAndHallReverb() override;

    int getEngineId() const override { return 0; }
    void setParameter(int index, float value) override;
    void process(juce::MidiBuffer* midi, const float* const* input, float* const* output, int numSamples) override;
    void setSampleRate(float newSampleRate) override;

    VelReverbRoom* getRoom() const noexcept { return room.get(); }
    VelReverbHall* getHall() const noexcept { return hall.get(); }
    // Null, the room or the hall. Read without the lock only as a hint; use it under the lock.
    VelReverbBase* getActiveEngine() const noexcept { return activeEngine.load(std::memory_order_acquire); }
    const juce::SpinLock& getLock() const noexcept { return lock; }

private:
    std::unique_ptr<VelReverbRoom> room;
    std::unique_ptr<VelReverbHall> hall;
    std::atomic<VelReverbBase*> activeEngine { nullptr };
    juce::SpinLock lock;
};
} // namespace vel_effects
