/*
 * Turns a stored impulse response into the spectra of equal-length partitions and convolves a
 * stream with them, adding the tail of each input block to the next one. setImpulseResponse only
 * stores samples; prepare trims, resamples, scales and partitions them, and process then works
 * from the spectra alone. The input history, fill level and slot index that process advances are
 * also changed by prepare, reset and clearHistory, so none of these calls may overlap with it.
 * Without partitions the output is silence.
 */
#include "cabinet/FftConvolver.h"

#include "cabinet/ComplexMultiplyAccumulate.h"
#include "dsp/ApproximatelyEqual.h"
#include "dsp/Decibels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace cnv
{
namespace
{
constexpr std::size_t bufferAlignment = 64;

std::uint64_t nextPowerOfTwo(std::uint64_t n) noexcept
{
    std::uint64_t power = 1;
    while (power < n)
        power <<= 1;
    return power;
}
} // namespace

template <typename T>
void ConvolverBuffer<T>::resize(std::uint64_t n)
{
    if (n != count)
    {
        std::free(data);
        // Pointer and count are emptied before the new allocation, so that a thrown bad_alloc
        // leaves an empty buffer and the destructor does not free the old block twice.
        data = nullptr;
        count = 0;
        if (n > 0)
        {
            // aligned_alloc wants a size that is a multiple of the alignment, so the byte count is
            // rounded up: 17 floats are 68 bytes and take 128.
            const auto bytes
                = (static_cast<std::size_t>(n) * sizeof(T) + bufferAlignment - 1) / bufferAlignment * bufferAlignment;
            data = static_cast<T*>(std::aligned_alloc(bufferAlignment, bytes));
            if (data == nullptr)
                throw std::bad_alloc();
        }
        count = n;
    }
    if (count > 0)
        std::memset(static_cast<void*>(data), 0, static_cast<std::size_t>(count) * sizeof(T));
}

template class ConvolverBuffer<float>;

FftConvolver::FftConvolver() = default;

FftConvolver::~FftConvolver()
{
    reset();
}

void FftConvolver::setImpulseResponse(const float* samples, int numSamples, double rate)
{
    responseRate = rate;
    responseChannels = 1;
    channelIndex = 0;
    const auto length = std::max(0, numSamples);
    loadedResponse.setSize(1, length);
    if (length > 0)
        loadedResponse.copyFrom(0, 0, samples, length);
}

void FftConvolver::prepare(double rate, int maximumBlockSize, const AbortTest& abortTest)
{
    if (rate == sampleRate && maximumBlockSize == blockSize)
        return;

    sampleRate = rate;
    blockSize = maximumBlockSize;
    ready = false;

    const auto aborted = [&] {
        if (! abortTest || ! abortTest())
            return false;
        reset();
        return true;
    };

    buildPreparedResponse(rate);
    if (aborted())
        return;

    // Resampling changes the sum of the samples and with it the loudness: a 44100 Hz response
    // taken to 88200 Hz has twice as many samples, so without normalising it is scaled by 0.5.
    if (normalise)
        normalisePreparedResponse();
    else if (obx::dsp::ratesDiffer(responseRate / rate, 1.0))
        preparedResponse.applyGain(static_cast<float>(responseRate / rate));

    if (aborted())
        return;

    const auto channel = std::clamp(channelIndex, 0, std::max(0, preparedResponse.getNumChannels() - 1));
    const auto length = static_cast<std::uint64_t>(preparedResponse.getNumSamples());
    const float* samples = length > 0 ? preparedResponse.getReadPointer(channel) : nullptr;
    ready = partition(maximumBlockSize, samples, length);
}

juce::Range<int> FftConvolver::findTrimmedStretch(const juce::AudioBuffer<float>& response, double thresholdDb)
{
    const auto channels = response.getNumChannels();
    const auto length = response.getNumSamples();
    const auto threshold = static_cast<float>(obx::dsp::decibelsToGain(thresholdDb));

    // With these start values a response that never exceeds the threshold leaves end at or below
    // first. Loud stretches of 10..90 in one channel and 12..95 in another give [10, 96) for both,
    // so the channels stay aligned.
    int first = length, end = 0;
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* x = response.getReadPointer(ch);
        for (int i = 0; i < length; ++i)
            if (std::abs(x[i]) > threshold)
            {
                first = std::min(first, i);
                break;
            }
        for (int i = length; --i >= 0;)
            if (std::abs(x[i]) > threshold)
            {
                end = std::max(end, i + 1);
                break;
            }
    }
    if (end <= first)
        return {}; // nothing above the threshold: silence
    return { first, end };
}

void FftConvolver::buildPreparedResponse(double rate)
{
    const auto channels = loadedResponse.getNumChannels();
    const auto stretch = trim ? findTrimmedStretch(loadedResponse, trimThresholdDb)
                              : juce::Range<int>(0, loadedResponse.getNumSamples());
    const auto first = stretch.getStart(), end = stretch.getEnd();

    preparedResponse.setSize(channels, end - first);
    for (int ch = 0; ch < channels; ++ch)
        if (end > first)
            preparedResponse.copyFrom(ch, 0, loadedResponse, ch, first, end - first);

    if (preparedResponse.getNumSamples() > 0 && obx::dsp::ratesDiffer(responseRate, rate))
        preparedResponse = resampleImpulseResponse(preparedResponse, responseRate, rate);
}

// The gain is 0.125 / sqrt(peak) plus 9 dB, so a response 12 dB louder is turned down by 6 dB. A
// peak of 1.0 gives about -18.1 + 9 = -9.1 dB, a peak of 0.25 about -12 + 9 = -3 dB. A peak below
// 1e-8 skips the division and gets plain +9 dB.
void FftConvolver::normalisePreparedResponse()
{
    float peak = 0.0f;
    for (int ch = 0; ch < preparedResponse.getNumChannels(); ++ch)
        peak = std::max(peak, preparedResponse.getMagnitude(ch, 0, preparedResponse.getNumSamples()));

    double levelDb = 0.0;
    if (peak >= 1e-8f)
    {
        const double d = 0.125 / std::sqrt(static_cast<double>(peak));
        levelDb = d > 0.0 ? std::max(-100.0, 20.0 * std::log10(d)) : -100.0;
    }
    const double gainDb = levelDb + 9.0;
    preparedResponse.applyGain(static_cast<float>(obx::dsp::decibelsToGain(gainDb)));
}

juce::AudioBuffer<float> FftConvolver::resampleImpulseResponse(
    const juce::AudioBuffer<float>& source, double sourceRate, double destinationRate)
{
    const auto channels = source.getNumChannels();
    const auto n = source.getNumSamples();
    const double period = 1.0 / sourceRate;
    const double step = 1.0 / destinationRate;
    const double endTime = static_cast<double>(n + 1) / sourceRate;

    // Counted by the same repeated addition as in the render loop, so both agree despite rounding.
    // Four samples taken from 1 Hz to 2 Hz run from t = 1 to below 5 in steps of 0.5: eight
    // outputs.
    int outputLength = 0;
    for (double t = period; t < endTime; t += step)
        ++outputLength;

    juce::AudioBuffer<float> result(channels, outputLength);
    // A zero before the samples and one after them give the four-point curve neighbours at both
    // ends. Source sample i sits at index i + 1, which is why t starts at one period and not at
    // zero.
    std::vector<double> padded(static_cast<std::size_t>(n) + 2, 0.0);
    const auto last = padded.size() - 1;

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* x = source.getReadPointer(ch);
        for (int i = 0; i < n; ++i)
            padded[static_cast<std::size_t>(i) + 1] = x[i];

        auto* out = result.getWritePointer(ch);
        double t = period;
        for (int i = 0; i < outputLength; ++i, t += step)
        {
            const auto u = static_cast<std::size_t>(std::floor(t / period));
            const double f = (t - static_cast<double>(u) * period) / period;
            const double ym1 = padded[u == 0 ? 0 : u - 1];
            // Near the end the upper indices can pass the last zero and are held at it.
            const double y0 = padded[std::min(u, last)];
            const double y1 = padded[std::min(u + 1, last)];
            const double y2 = padded[std::min(u + 2, last)];
            out[i] = static_cast<float>(
                y0
                + 0.5 * f
                      * ((y1 - ym1) + f * ((2.0 * ym1 - 5.0 * y0 + 4.0 * y1 - y2) + f * (3.0 * (y0 - y1) + y2 - ym1))));
        }
    }
    return result;
}

// Sets numPartitions to 0, which is what process tests for silence. The loaded and prepared
// responses, the rate and the block size stay.
void FftConvolver::reset()
{
    inputSpectraRe.resize(0);
    inputSpectraIm.resize(0);
    responseSpectraRe.resize(0);
    responseSpectraIm.resize(0);
    fftBuffer.resize(0);
    fft.init(0);
    bins.resize(0);
    preMultipliedSum.resize(0);
    convolutionSum.resize(0);
    overlap.resize(0);
    inputBuffer.resize(0);
    partitionSize = fftSize = numPartitions = numBins = 0;
    current = inputFill = 0;
}

void FftConvolver::clearHistory() noexcept
{
    for (auto* buffer : { &inputSpectraRe, &inputSpectraIm, &overlap, &inputBuffer })
        if (buffer->size() > 0)
            std::memset(buffer->get(), 0, static_cast<std::size_t>(buffer->size()) * sizeof(float));
    // The next call starts a new partition and sums the older ones afresh.
    inputFill = 0;
}

bool FftConvolver::partition(int maximumBlockSize, const float* samples, std::uint64_t length)
{
    reset();
    if (maximumBlockSize <= 0)
        return false;

    // Trailing samples below 1e-6 are dropped because each further partition costs a product per
    // block. The length is tested first since samples may be null.
    while (length > 0 && std::abs(samples[length - 1]) < 1e-6f)
        --length;
    if (length == 0)
        return true;

    // A block size of 300 gives B = 512 and a transform of 1024; a response of 1300 samples then
    // needs three partitions, the last holding 276.
    partitionSize = std::max(minimumPartitionSize, nextPowerOfTwo(static_cast<std::uint64_t>(maximumBlockSize)));
    fftSize = 2 * partitionSize;
    numPartitions = (length + partitionSize - 1) / partitionSize;
    numBins = partitionSize + 1;

    const auto B = static_cast<std::size_t>(partitionSize);
    fft.init(fftSize);
    fftBuffer.resize(fftSize);
    bins.resize(numBins);

    inputSpectraRe.resize(numPartitions * partitionSize);
    inputSpectraIm.resize(numPartitions * partitionSize);
    responseSpectraRe.resize(numPartitions * partitionSize);
    responseSpectraIm.resize(numPartitions * partitionSize);

    for (std::size_t i = 0; i < numPartitions; ++i)
    {
        const auto offset = i * B;
        const auto count = std::min<std::size_t>(B, static_cast<std::size_t>(length) - offset);
        // The second half stays zero, so the convolution of two pieces of B samples, 2B - 1 long,
        // fits the transform without wrapping around.
        std::memset(fftBuffer.get(), 0, static_cast<std::size_t>(fftSize) * sizeof(float));
        std::memcpy(fftBuffer.get(), samples + offset, count * sizeof(float));
        forwardIntoPacked(responseSpectraRe.get() + offset, responseSpectraIm.get() + offset);
    }

    preMultipliedSum.resize(partitionSize);
    convolutionSum.resize(partitionSize);
    overlap.resize(partitionSize);
    inputBuffer.resize(partitionSize);
    inputFill = 0;
    current = 0;
    return true;
}

// Transforms fftBuffer into B + 1 bins and packs them into B. The first and last bins of a real
// signal have no imaginary part, so im[0] is free to carry the real value of bin B; process undoes
// this before the inverse transform.
void FftConvolver::forwardIntoPacked(float* re, float* im)
{
    const auto B = static_cast<std::size_t>(partitionSize);
    fft.forward(fftBuffer.get(), bins.re.get(), bins.im.get());
    std::memcpy(re, bins.re.get(), B * sizeof(float));
    std::memcpy(im, bins.im.get(), B * sizeof(float));
    im[0] = bins.re[B];
}

void FftConvolver::process(const float* input, float* output, std::uint64_t count) noexcept
{
    if (numPartitions == 0)
    {
        std::fill(output, output + count, 0.0f);
        return;
    }

    const auto B = static_cast<std::size_t>(partitionSize);
    const auto P = static_cast<std::size_t>(numPartitions);
    auto* fftData = fftBuffer.get();

    while (count > 0)
    {
        const auto fill = static_cast<std::size_t>(inputFill);
        // A chunk never crosses a partition border. With B = 512, two calls of 300 samples become
        // chunks of 300, 212 and 88.
        const auto chunk = std::min<std::size_t>(B - fill, static_cast<std::size_t>(count));

        // The input is copied before any output is written, so both may be the same array. The
        // unfilled rest of inputBuffer is zero, and the whole partition is transformed again for
        // each chunk, which lets output appear without waiting for a full block.
        std::memcpy(inputBuffer.get() + fill, input, chunk * sizeof(float));
        std::memcpy(fftData, inputBuffer.get(), B * sizeof(float));
        std::memset(fftData + B, 0, B * sizeof(float));

        const auto slot = static_cast<std::size_t>(current) * B;
        forwardIntoPacked(inputSpectraRe.get() + slot, inputSpectraIm.get() + slot);

        if (fill == 0)
        {
            // A new block: the older partitions' share of it is fixed now, sum it once.
            std::memset(preMultipliedSum.re.get(), 0, B * sizeof(float));
            std::memset(preMultipliedSum.im.get(), 0, B * sizeof(float));
            const auto c = static_cast<std::size_t>(current);
            // Response partition i meets the input spectrum (current + i) mod P: two runs that are
            // contiguous in both arrays.
            const auto firstRun = P - 1 - c;
            // With P = 4 and current = 1, response partitions 1 and 2 meet slots 2 and 3 here, and
            // partition 3 meets slot 0 in the call below.
            complexMultiplyAccumulate(inputSpectraRe.get() + (c + 1) * B, inputSpectraIm.get() + (c + 1) * B,
                responseSpectraRe.get() + B, responseSpectraIm.get() + B, B, firstRun, B, preMultipliedSum.re.get(),
                preMultipliedSum.im.get());
            complexMultiplyAccumulate(inputSpectraRe.get(), inputSpectraIm.get(), responseSpectraRe.get() + (P - c) * B,
                responseSpectraIm.get() + (P - c) * B, B, c, B, preMultipliedSum.re.get(), preMultipliedSum.im.get());
        }

        // Works on a copy, since later chunks of the same block need the sum over the older
        // partitions again.
        std::memcpy(convolutionSum.re.get(), preMultipliedSum.re.get(), B * sizeof(float));
        std::memcpy(convolutionSum.im.get(), preMultipliedSum.im.get(), B * sizeof(float));
        complexMultiplyAccumulate(inputSpectraRe.get() + slot, inputSpectraIm.get() + slot, responseSpectraRe.get(),
            responseSpectraIm.get(), B, 1, B, convolutionSum.re.get(), convolutionSum.im.get());

        // Unpack into B + 1 bins for the inverse transform.
        std::memcpy(bins.re.get(), convolutionSum.re.get(), B * sizeof(float));
        std::memcpy(bins.im.get(), convolutionSum.im.get(), B * sizeof(float));
        bins.re[B] = convolutionSum.im[0];
        bins.im[0] = 0.0f;
        bins.im[B] = 0.0f;
        fft.inverse(bins.re.get(), bins.im.get(), fftData);

        const auto* previousTail = overlap.get();
        for (std::size_t k = 0; k < chunk; ++k)
            output[k] = fftData[fill + k] + previousTail[fill + k];

        input += chunk;
        output += chunk;
        count -= chunk;
        inputFill += chunk;

        if (inputFill == partitionSize)
        {
            // Only a complete block has its final tail, so overlap is replaced here and not after
            // each chunk. Slots are filled downwards so that slot (current + i) mod P holds the
            // input from i blocks ago.
            std::memset(inputBuffer.get(), 0, B * sizeof(float));
            inputFill = 0;
            std::memcpy(overlap.get(), fftData + B, B * sizeof(float));
            current = current == 0 ? numPartitions - 1 : current - 1;
        }
    }
}
} // namespace cnv
