#pragma once

#include "dsp/FftImpl.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace cnv
{
// Zero-filled float array with SIMD alignment. resize always zeroes; it reallocates only when
// the size changes.
template <typename T>
class ConvolverBuffer
{
public:
    ConvolverBuffer() = default;
    explicit ConvolverBuffer(std::uint64_t n) { resize(n); }
    virtual ~ConvolverBuffer() { std::free(data); }

    ConvolverBuffer(const ConvolverBuffer&) = delete;
    ConvolverBuffer& operator=(const ConvolverBuffer&) = delete;

    void resize(std::uint64_t n);

    T* get() noexcept { return data; }
    const T* get() const noexcept { return data; }
    std::uint64_t size() const noexcept { return count; }
    T& operator[](std::size_t i) noexcept { return data[i]; }
    const T& operator[](std::size_t i) const noexcept { return data[i]; }

private:
    T* data = nullptr;
    std::uint64_t count = 0;
};

extern template class ConvolverBuffer<float>;

// A spectrum of a fixed number of bins in split form.
struct SplitComplex
{
    explicit SplitComplex(std::uint64_t numBins = 0) { resize(numBins); }
    void resize(std::uint64_t numBins)
    {
        size = numBins;
        re.resize(numBins);
        im.resize(numBins);
    }

    std::uint64_t size = 0;
    ConvolverBuffer<float> re;
    ConvolverBuffer<float> im;
};

// Convolves one channel with one impulse response by uniformly partitioned FFT convolution
// with zero latency: every call returns output for every input sample it was given. The
// partition size B is the block size of the last prepare rounded up to a power of two; each
// call costs one forward and one inverse transform of 2B, and the products of all older
// partitions are summed once per B input samples.
class FftConvolver
{
public:
    using AbortTest = std::function<bool()>;

    FftConvolver();
    virtual ~FftConvolver();

    FftConvolver(const FftConvolver&) = delete;
    FftConvolver& operator=(const FftConvolver&) = delete;

    // Stores a copy of the response; partitions are built by the next prepare.
    void setImpulseResponse(const float* samples, int numSamples, double sampleRate);

    // Prepares the response for this rate (trim, resample, gain) and partitions it for this
    // block size. The same rate and block size again do nothing. abortTest, when set, is asked
    // between steps; a true answer leaves the convolver empty.
    void prepare(double sampleRate, int maximumBlockSize, const AbortTest& abortTest = {});

    // Any count is accepted; input and output may be the same array. Never allocates.
    void process(const float* input, float* output, std::uint64_t count) noexcept;

    // Drops partitions and history: the output is silence until partitions are built again.
    void reset();

    // Forgets the input heard so far and keeps the response: the output continues as if the
    // input had been silent until now. Never allocates.
    void clearHistory() noexcept;

    void setTrimEnabled(bool shouldTrim) noexcept { trim = shouldTrim; }
    void setTrimThresholdDb(double thresholdDb) noexcept { trimThresholdDb = thresholdDb; }
    void setNormaliseEnabled(bool shouldNormalise) noexcept { normalise = shouldNormalise; }

    // Descriptive fields, carried for the impulse-response tools; the convolution ignores them.
    void setName(const juce::String& newName) { name = newName; }
    void setSourceText(const juce::String& text) { sourceText = text; }
    void setInfoValue(std::int32_t value) noexcept { infoValue = value; }
    const juce::String& getName() const noexcept { return name; }
    const juce::String& getSourceText() const noexcept { return sourceText; }
    std::int32_t getInfoValue() const noexcept { return infoValue; }

    bool isReady() const noexcept { return ready; }
    std::uint64_t getPartitionSize() const noexcept { return partitionSize; }
    std::uint64_t getFftSize() const noexcept { return fftSize; }
    std::uint64_t getNumPartitions() const noexcept { return numPartitions; }
    const juce::AudioBuffer<float>& getPreparedResponse() const noexcept { return preparedResponse; }
    // Rate of the last prepare (0: never prepared), the rate the prepared response is at.
    double getSampleRate() const noexcept { return sampleRate; }

    // The samples [start, end) that trimming at thresholdDb keeps: from the first sample above
    // the threshold to the last, over all channels; empty when none is above it.
    static juce::Range<int> findTrimmedStretch(const juce::AudioBuffer<float>& response, double thresholdDb);

    // Catmull-Rom resampling of every channel from sourceRate to destinationRate.
    static juce::AudioBuffer<float> resampleImpulseResponse(
        const juce::AudioBuffer<float>& source, double sourceRate, double destinationRate);

    // The smallest partition: it keeps the transform at 32 points or more.
    static constexpr std::uint64_t minimumPartitionSize = 16;

private:
    void buildPreparedResponse(double rate);
    void normalisePreparedResponse();
    bool partition(int blockSize, const float* samples, std::uint64_t length);
    void forwardIntoPacked(float* re, float* im);

    bool ready = false;
    juce::String name;
    juce::AudioBuffer<float> loadedResponse;
    juce::AudioBuffer<float> preparedResponse;
    int responseChannels = 1;
    double responseRate = 0.0;
    std::int32_t infoValue = 0;
    juce::String sourceText;
    bool trim = true;
    double trimThresholdDb = -80.0;
    bool normalise = true;
    int channelIndex = 0;
    double sampleRate = 0.0;
    int blockSize = 0;

    std::uint64_t partitionSize = 0; // B
    std::uint64_t fftSize = 0;       // 2B
    std::uint64_t numPartitions = 0; // P; 0 means silence
    std::uint64_t numBins = 0;       // B + 1

    // Frequency-domain delay line and response partitions, P spectra each, stored one after the
    // other in packed form (B floats per part, Nyquist in im[0]) so that one pass can sum the
    // products of many partitions.
    ConvolverBuffer<float> inputSpectraRe, inputSpectraIm;
    ConvolverBuffer<float> responseSpectraRe, responseSpectraIm;

    ConvolverBuffer<float> fftBuffer; // 2B time-domain samples
    FftImpl fft;
    SplitComplex bins;              // B + 1 bins between the transform and the packed form
    SplitComplex preMultipliedSum;  // packed: partitions 1..P-1, summed once per block
    SplitComplex convolutionSum;    // packed: the above plus partition 0
    ConvolverBuffer<float> overlap; // B samples
    std::uint64_t current = 0;
    ConvolverBuffer<float> inputBuffer; // B samples
    std::uint64_t inputFill = 0;
};
} // namespace cnv
