#pragma once

#include "models/EqFilter.h"
#include "models/ToneStackTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace nmdl
{
// Third-order transfer function of the passive three-knob circuit,
// H(s) = (b1 s + b2 s^2 + b3 s^3) / (1 + a1 s + a2 s^2 + a3 s^3), taken to the digital domain by
// the bilinear transform without prewarping and run in double precision.
class ToneStackCircuit
{
public:
    explicit ToneStackCircuit(const ToneStackComponents& components) noexcept;

    // Sets the transform constant c = 2 fs, fs clamped to [1, 192000]; 0 leaves the filter
    // degenerate until a rate is given.
    void setSampleRate(double sampleRate) noexcept;

    // Pots 0 to 1; the bass pot follows an exponential taper. Clears the state.
    void computeCoefficients(double bass, double middle, double treble) noexcept;

    void reset() noexcept { w1 = w2 = w3 = 0.0; }

    double processSample(double x) noexcept
    {
        // Direct form II with the coefficients divided by A0 beforehand; the newest state comes
        // last in the sum to keep the recursion's dependency chain short.
        const auto w = x - ((a3n * w3 + a2n * w2) + a1n * w1);
        const auto y = b0n * w + b1n * w1 + b2n * w2 + b3n * w3;
        w3 = w2;
        w2 = w1;
        w1 = w;
        return y;
    }

    double getTransformConstant() const noexcept { return c; }

private:
    ToneStackComponents parts;
    double c = 0.0, cSquared = 0.0, threeC = 0.0;
    double w1 = 0.0, w2 = 0.0, w3 = 0.0;
    double b1 = 0.0, b2 = 0.0, b3 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double b0d = 0.0, b1d = 0.0, b2d = 0.0, b3d = 0.0, a1d = 0.0, a2d = 0.0, a3d = 0.0, n = 0.0;
    double b0n = 0.0, b1n = 0.0, b2n = 0.0, b3n = 0.0, a1n = 0.0, a2n = 0.0, a3n = 0.0;
};

// One cross-fadable tone-stack filter: a circuit type at one pot setting, followed by the type's
// output gain and post-equaliser, mixed with the unfiltered input by a dry and a wet ramp.
class ToneStackFilter
{
public:
    // Throws std::invalid_argument for a type outside 1 to 25.
    ToneStackFilter(int type, double sampleRate);
    ~ToneStackFilter();

    ToneStackFilter(const ToneStackFilter&) = delete;
    ToneStackFilter& operator=(const ToneStackFilter&) = delete;

    void setBass(double position) noexcept { bass = position; }
    void setMiddle(double position) noexcept { middle = position; }
    void setTreble(double position) noexcept { treble = position; }

    // Computes the coefficients for the rate, clears the state, arms the fade-in (dry 1 to 0,
    // wet 0.1 to 1 over 5 ms) and prepares the post-equaliser.
    void prepare(double sampleRate, int blockSize);

    void updateCoefficients();
    void reset();

    // Ramps from the current gains to these over the fade length. The owner guards the ramps.
    void setRampTargets(float dry, float wet) noexcept;
    float getWetGain() const noexcept { return wetRamp.getCurrentValue(); }
    float getDryGain() const noexcept { return dryRamp.getCurrentValue(); }

    // In place: dry x input + wet x filtered input. An unprepared filter leaves the block as it is.
    void process(float* samples, int numSamples) noexcept;

    int getType() const noexcept { return type; }
    float getOutputGain() const noexcept { return outputGain; }
    int getFadeLength() const noexcept { return fadeLength; }

private:
    void processChunk(float* samples, int numSamples) noexcept;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dryRamp, wetRamp;
    std::vector<float> scratch;
    const int type;
    int blockSize = 0;
    int fadeLength = 0;
    double sampleRate;
    juce::CriticalSection filterLock;
    ToneStackCircuit circuit;
    double bass = 0.5, middle = 0.5, treble = 0.5;
    float outputGain = 1.0f;
    std::vector<EqFilter> postEqualiser;
};
} // namespace nmdl
