#pragma once

#include "dsp/GrowableBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace juce
{
class MidiBuffer;
}

// Streaming converter between two fixed integer sample rates. Frames are pushed at the input
// rate and pulled at the output rate; every output frame is a 24-tap Lanczos (a = 12)
// interpolation of the input, read from a precomputed kernel table. The input is kept in a
// mirrored ring so that any 24 consecutive frames can be read without a wrap test.
// Positions are integers in units of 1 / (inputRate * upFactor) seconds, so the ratio is exact.
class WindowedSincResampler
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int ringFrames = 131072;
    static constexpr int ringMask = ringFrames - 1;
    static constexpr int taps = 24;
    static constexpr int halfTaps = taps / 2;
    static constexpr int tableSteps = 8192;

    // Rates that are not whole numbers are truncated, with a note on standard error.
    WindowedSincResampler(float inputRate, float outputRate, int numChannels);

    void pushFrames(const float* const* channels, int numFrames) noexcept;
    int popFrames(float* const* channels, int maxFrames) noexcept;

    // Further input frames after which numOutputFrames more outputs can be produced.
    unsigned getRequiredInputFrames(int numOutputFrames) const noexcept;

    void clearRing() noexcept;
    void rebasePositions() noexcept;

    int getUpFactor() const noexcept { return upFactor; }
    int getDownFactor() const noexcept { return downFactor; }
    int getNumChannels() const noexcept { return numChannels; }
    bool isValid() const noexcept { return upFactor > 0 && downFactor > 0; }

    // Converters made afterwards use the AVX2 kernels when the processor has them (the default)
    // or only the baseline ones; both give the same bits. For tests and benchmarks.
    static void allowWideKernels(bool allowed) noexcept;
    static bool wideKernelsAvailable() noexcept;
    bool usesWideKernels() const noexcept { return wideKernels; }

private:
    // The 24 coefficients for one kernel row and fraction. With a rational ratio the output
    // positions cycle through upFactor phases, so each phase keeps its last set and reuses it
    // while row and fraction are bit for bit the same.
    struct alignas(16) CoefficientSet
    {
        float c[taps];
        int row = -1;
        double fraction = 0.0;
    };
    static constexpr int maxCachedPhases = 1024;

    template <int Channels>
    int popFramesFor(float* const* channels, int maxFrames) noexcept;
    // AVX2 form of popFramesFor: whole groups of output frames only, the rest is left to it.
    template <int Channels>
    int popFramesWide(float* const* channels, int maxFrames) noexcept;
    // c_k = value_k + (float)(delta_k × fraction), the product formed in double.
    static void computeCoefficients(float* c, int row, double fraction) noexcept;
    const float* coefficientsFor(int row, double fraction, std::int32_t framePhase) noexcept;
    bool sharesCoefficientSlot(std::int32_t phaseA, std::int32_t phaseB) const noexcept;

    std::unique_ptr<float[]> ring; // per channel: copy A then its mirror, copy B
    std::int32_t writeIndex = 0;
    float inputRate;
    float outputRate;
    std::int32_t inputPosition = 0;
    std::int32_t outputPosition = 0;
    std::int32_t upFactor = 0;
    std::int32_t downFactor = 0;
    int numChannels;
    std::int32_t phase = 0;      // lead modulo upFactor: pushing adds whole multiples of it
    std::int32_t phaseStep = 0;  // downFactor modulo upFactor
    std::int32_t phaseMask = -1; // cache slots - 1, or -1 without a cache
    std::unique_ptr<CoefficientSet[]> coefficientCache;
    CoefficientSet scratchSet;
    bool wideKernels = false;
};

// Runs a processing callback at a fixed internal sample rate whatever the host's rate: the host
// block is converted to the internal rate, processed there, and converted back, with a constant
// delay of getLatencySamples() + 1 + host/internal host frames whatever the block sizes.
// Stereo instances serve stages that run on a channel pair (a missing second host channel is
// fed from the first and its result dropped); mono instances serve one-channel engines.
// prepare() sizes everything; the processing calls never allocate. Blocks longer than the
// prepared maximum are processed in slices; before the first prepare the audio passes through.
class InternalRateResampler
{
public:
    using Callback = std::function<void(const float* const* input, float* const* output, int numFrames)>;
    using MidiCallback
        = std::function<void(const float* const* input, float* const* output, int numFrames, juce::MidiBuffer& midi)>;

    explicit InternalRateResampler(double internalSampleRate, int numChannels = 2);
    ~InternalRateResampler();

    InternalRateResampler(const InternalRateResampler&) = delete;
    InternalRateResampler& operator=(const InternalRateResampler&) = delete;

    // Not while a block is being processed.
    void prepare(double hostSampleRate, int maxHostBlock);
    // Clears buffered audio; the delay stays.
    void reset() noexcept;

    // Generic path: runs the callback directly on the block when the host rate rounds to the
    // internal rate (no delay), otherwise through the converters; the result replaces the
    // caller's channels. channels[1] may be null for a one-channel host buffer.
    void process(float* const* channels, int numSamples, juce::MidiBuffer& midi, const MidiCallback& callback);

    // The conversion path alone. Input and output may be the same channels.
    void processResampled(const float* const* input, float* const* output, int numSamples, const Callback& callback);
    void processResampled(const float* const* input, float* const* output, int numSamples, const MidiCallback& callback,
        juce::MidiBuffer& midi);

    int getLatencySamples() const noexcept { return latencySamples; }
    double getInternalSampleRate() const noexcept { return internalSampleRate; }
    double getHostSampleRate() const noexcept { return hostSampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    bool isPrepared() const noexcept { return prepared; }
    // True when the host rate rounds to the internal rate, so process() calls straight through.
    bool runsDirect() const noexcept;

private:
    template <typename RunCallback>
    void runResampled(const float* const* input, float* const* output, int numSamples, RunCallback&& run);
    template <typename RunCallback>
    void runResampledSlice(const float* const* input, float* const* output, int numSamples, RunCallback& run);
    void passThrough(const float* const* input, float* const* output, int numSamples) const noexcept;
    bool allocateBuffers(int hostFrames, int internalFrames);
    void prime();

    GrowableBuffer<float> hostScratch;
    GrowableBuffer<float*> hostScratchChannels;
    GrowableBuffer<float> internalIn;
    GrowableBuffer<float*> internalInChannels;
    GrowableBuffer<float> internalOut;
    GrowableBuffer<float*> internalOutChannels;
    double hostToInternalRatio = 1.0;
    double hostSampleRate = 0.0;
    std::int32_t maxHostBlock = 0;
    std::int32_t maxInternalBlock = 0;
    std::int32_t maxSliceFrames = 0; // the prepared block, or less where the rings or positions need it
    std::int32_t latencySamples = 0;
    double internalSampleRate;
    int numChannels;
    std::unique_ptr<WindowedSincResampler> upsampler;
    std::unique_ptr<WindowedSincResampler> downsampler;
    GrowableBuffer<float> workBuffer;
    GrowableBuffer<float*> workBufferChannels;
    bool prepared = false;
};
