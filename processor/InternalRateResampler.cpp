/*
 * Runs an audio callback at a fixed internal sample rate while blocks arrive and leave at the
 * host's rate. One windowed-sinc converter takes host frames to the internal rate, the callback
 * turns internalIn into internalOut, and a second converter brings the result back. prepare must
 * succeed first: it sizes the buffers, builds both converters and feeds them silence, whose length
 * in host frames becomes latencySamples. Blocks are then cut into slices that fit the rings. Until
 * preparation succeeds, audio passes through without the callback.
 */
#include "processor/InternalRateResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <numeric>
#include <vector>

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double piSquared = 9.869604401089358;

// Lanczos kernel sinc(x)·sinc(x/12) sampled at 8192 steps per input frame, with the step to the
// next row kept beside each row for linear interpolation. Row 8192 stands for a fraction of 1.0.
// Value and delta of one row share their cache lines.
struct KernelTable
{
    static constexpr int taps = WindowedSincResampler::taps;
    static constexpr int steps = WindowedSincResampler::tableSteps;

    struct alignas(64) Row
    {
        float value[taps];
        float delta[taps];
    };

    std::vector<Row> rows;

    KernelTable() : rows(steps + 1)
    {
        for (int r = 0; r <= steps; ++r)
            for (int k = 0; k < taps; ++k)
            {
                const double x = double(k) + double(r) * (1.0 / double(steps)) - 12.0;
                // The quotient is 0/0 at the kernel's centre (k = 12 in row 0, k = 11 in the last
                // row), so the limit 1 is set there.
                rows[size_t(r)].value[k] =
                    std::abs(x) < 1e-7 ? 1.0f
                                       : float(std::sin(pi * x / 12.0) * (std::sin(pi * x) * 12.0) / (x * piSquared * x));
            }
        for (int r = 0; r < steps; ++r)
            for (int k = 0; k < taps; ++k)
                rows[size_t(r)].delta[k] = rows[size_t(r) + 1].value[k] - rows[size_t(r)].value[k];
        // The last row is used only with an interpolation remainder of 0, so its delta adds
        // nothing; it just needs a finite value.
        std::copy(std::begin(rows[0].delta), std::end(rows[0].delta), std::begin(rows[size_t(steps)].delta));
    }
};

// Built on first use; C++ guarantees one construction even when two plug-in instances prepare at
// the same time on different threads, and the table is read-only afterwards.
const KernelTable& kernelTable()
{
    static const KernelTable table;
    return table;
}

// A fractional rate is reported and cut, 44100.5 to 44100. Rates below 1 or beyond 32 bits give 0,
// and the constructor then leaves the factors at their defaults.
std::int32_t truncatedRate(float rate)
{
    const double value = double(rate);
    if (value != std::trunc(value))
        std::cerr << "Expected long-like sample rate; got " << value << " instead! Truncating..." << std::endl;
    // Written as a negation so that NaN, which fails every comparison, also ends here.
    if (!(value >= 1.0) || value > double(std::numeric_limits<std::int32_t>::max()))
        return 0;
    return std::int32_t(value);
}

// Positions wrap like the 32-bit integers they are; unsigned arithmetic keeps that defined.
std::int32_t wrappingAdd(std::int32_t a, std::int64_t b)
{
    return std::int32_t(std::uint32_t(a) + std::uint32_t(std::uint64_t(b)));
}
} // namespace

//==============================================================================================
WindowedSincResampler::WindowedSincResampler(float inputRateToUse, float outputRateToUse, int numChannelsToUse)
    : inputRate(inputRateToUse),
      outputRate(outputRateToUse),
      numChannels(std::clamp(numChannelsToUse, 1, maxChannels))
{
    const std::int32_t in = truncatedRate(inputRate);
    const std::int32_t out = truncatedRate(outputRate);
    if (in > 0 && out > 0)
    {
        // Positions count in units where an input frame is upFactor long and an output frame
        // downFactor. For 44100 to 48000 the divisor is 300, giving 160 and 147, so each output
        // moves 147/160 of an input frame. Whole numbers keep rounding errors from building up.
        const std::int32_t g = std::gcd(in, out);
        upFactor = out / g;
        downFactor = in / g;
    }
    ring = std::make_unique<float[]>(size_t(numChannels) * 2 * ringFrames);
    // Builds the shared table now, so that the first popFrames does not have to allocate and
    // compute it.
    kernelTable();
}

void WindowedSincResampler::pushFrames(const float* const* channels, int numFrames) noexcept
{
    int done = 0;
    while (done < numFrames)
    {
        // A run ends at the ring's end: with 10 frames of room, a push of 30 is copied as 10 and
        // then 20.
        const int run = std::min(numFrames - done, ringFrames - writeIndex);
        for (int c = 0; c < numChannels; ++c)
        {
            float* copyA = ring.get() + size_t(c) * 2 * ringFrames + writeIndex;
            std::memcpy(copyA, channels[c] + done, size_t(run) * sizeof(float));
            // The second copy, one ring length further on, lets the kernel read its frames in one
            // piece even across the ring's end.
            std::memcpy(copyA + ringFrames, channels[c] + done, size_t(run) * sizeof(float));
        }
        writeIndex = (writeIndex + run) & ringMask;
        done += run;
    }
    inputPosition = wrappingAdd(inputPosition, std::int64_t(numFrames) * upFactor);
}

int WindowedSincResampler::popFrames(float* const* channels, int maxFrames) noexcept
{
    if (!isValid())
        return 0;
    return numChannels == 2 ? popFramesFor<2>(channels, maxFrames) : popFramesFor<1>(channels, maxFrames);
}

template <int Channels>
int WindowedSincResampler::popFramesFor(float* const* channels, int maxFrames) noexcept
{
    const KernelTable::Row* rows = kernelTable().rows.data();
    const std::int32_t leadNeeded = 13 * upFactor; // the 12 frames after the point must be in
    const double up = double(upFactor);
    int produced = 0;

    while (produced < maxFrames)
    {
        // How far the input is ahead of the next output, in upFactor units. The difference stays
        // right when both positions have wrapped.
        const std::int32_t lead = wrappingAdd(inputPosition, -std::int64_t(outputPosition));
        if (lead <= leadNeeded)
            break;

        // pos can be negative, hence floor and the mask instead of truncation. With writeIndex 5
        // and a lead of 20.25 frames, pos is -15.25, whole is -16, frac is 0.75 and t is
        // ringFrames - 16.
        const double pos = double(writeIndex) - double(lead) / up;
        const double whole = std::floor(pos);
        int t = int(whole) & ringMask;
        if (t <= halfTaps)
            t += ringFrames; // read from the mirror so that t - 12 stays inside the ring
        const double frac = pos - whole;
        // The rows run against frac: 0.75 gives v = 2048, whose tap 11 has the kernel at -0.75 and
        // tap 12 at 0.25. The point therefore lies between frames t - 1 and t, with twelve taps on
        // either side. A frac of 0 gives row 8192, the extra one.
        const double v = (1.0 - frac) * double(tableSteps);
        const int rowIndex = int(v);
        const double f = v - double(rowIndex);

        const KernelTable::Row& row = rows[rowIndex];
        float c[taps];
        for (int k = 0; k < taps; ++k)
            c[k] = row.value[k] + float(double(row.delta[k]) * f);

        for (int ch = 0; ch < Channels; ++ch)
        {
            const float* x = ring.get() + size_t(ch) * 2 * ringFrames + t;
            float sum = 0.0f;
            // The first half of the taps covers the frames t - 12 to t - 1, the second half t to t
            // + 11.
            for (int j = 0; j < halfTaps; ++j)
                sum += c[j] * x[j - halfTaps] + c[j + halfTaps] * x[j];
            channels[ch][produced] = sum;
        }

        outputPosition = wrappingAdd(outputPosition, downFactor);
        ++produced;
    }
    return produced;
}

// Gives the input frames still missing for the lead to exceed 13 frames even after numOutputFrames
// more outputs. This can be one more than popFrames itself needs. With both positions 0 and
// factors 160 and 147, one output gives ahead = -147 and x = 14.92, so 14 frames.
unsigned WindowedSincResampler::getRequiredInputFrames(int numOutputFrames) const noexcept
{
    if (!isValid())
        return 0;
    const std::int32_t ahead = wrappingAdd(wrappingAdd(inputPosition, -std::int64_t(numOutputFrames) * downFactor),
                                           -std::int64_t(outputPosition));
    const double x = 13.0 - double(ahead) / double(upFactor) + 1.0;
    return x > 0.0 ? unsigned(x) : 0u;
}

// Only the samples are cleared; the write index and positions stay, so the converter keeps its
// timing.
void WindowedSincResampler::clearRing() noexcept
{
    std::fill_n(ring.get(), size_t(numChannels) * 2 * ringFrames, 0.0f);
}

void WindowedSincResampler::rebasePositions() noexcept
{
    // Subtracts the output position from both, which leaves the lead unchanged and the numbers
    // small. The input must go first, since it needs the old output position.
    inputPosition = wrappingAdd(inputPosition, -std::int64_t(outputPosition));
    outputPosition = 0;
}

//==============================================================================================
InternalRateResampler::InternalRateResampler(double internalSampleRateToUse, int numChannelsToUse)
    : internalSampleRate(internalSampleRateToUse),
      numChannels(std::clamp(numChannelsToUse, 1, WindowedSincResampler::maxChannels))
{
}

InternalRateResampler::~InternalRateResampler() = default;

// Compares rates rounded to whole numbers, so 44100.3 and 44100 count as equal. Only process takes
// this shortcut; processResampled converts at any rate.
bool InternalRateResampler::runsDirect() const noexcept
{
    return std::nearbyint(internalSampleRate) == std::nearbyint(hostSampleRate);
}

void InternalRateResampler::prepare(double newHostSampleRate, int newMaxHostBlock)
{
    // An unchanged setup keeps its converters and buffers and only drops the old audio.
    if (prepared && newHostSampleRate == hostSampleRate && newMaxHostBlock == maxHostBlock)
    {
        reset();
        return;
    }

    // Cleared before anything changes, so each early return below leaves the object in its
    // pass-through state.
    prepared = false;
    hostSampleRate = newHostSampleRate;
    maxHostBlock = newMaxHostBlock;
    latencySamples = 0;
    upsampler.reset();
    downsampler.reset();

    if (!(hostSampleRate > 0.0) || !std::isfinite(hostSampleRate) || !(internalSampleRate > 0.0)
        || !std::isfinite(internalSampleRate) || maxHostBlock < 1)
        return; // stays unprepared: blocks pass through

    hostToInternalRatio = hostSampleRate / internalSampleRate;
    auto up = std::make_unique<WindowedSincResampler>(float(hostSampleRate), float(internalSampleRate), numChannels);
    auto down = std::make_unique<WindowedSincResampler>(float(internalSampleRate), float(hostSampleRate), numChannels);
    if (!up->isValid() || !down->isValid())
        return;

    // A slice must fit the rings (with the kernel's history) and keep the positions inside 32 bits.
    const double internalFramesPerHostFrame = std::max(1.0, 1.0 / hostToInternalRatio);
    // A slice advances a position by its frames times the up factor. At host 48000 and internal
    // 44101 nothing cancels, the larger factor is 48000, and the position limit is 2147483647 /
    // 48000 - 256, about 44483 frames.
    const double largestUpFactor = double(std::max(up->getUpFactor(), down->getUpFactor()));
    const double ringLimit = (WindowedSincResampler::ringFrames - 256) / internalFramesPerHostFrame;
    const double positionLimit =
        (double(std::numeric_limits<std::int32_t>::max()) / largestUpFactor - 256.0) / internalFramesPerHostFrame;
    // At least 1, because the slice loops advance by this amount.
    maxSliceFrames = std::int32_t(std::max(1.0, std::min({double(maxHostBlock), ringLimit, positionLimit})));
    maxInternalBlock = std::int32_t(std::ceil(maxSliceFrames / hostToInternalRatio));

    // Worked backwards from one host output. At host 44100 and internal 48000 the downsampler asks
    // for 15 internal frames, and the upsampler needs 27 host frames to make those. The buffers
    // must hold these amounts too, even when the host's block is smaller.
    const unsigned downPriming = down->getRequiredInputFrames(1);
    const unsigned upPriming = up->getRequiredInputFrames(int(downPriming));
    if (!allocateBuffers(std::max(maxSliceFrames, std::int32_t(upPriming)),
                         std::max(maxInternalBlock, std::int32_t(downPriming))))
        return;

    upsampler = std::move(up);
    downsampler = std::move(down);
    // reset comes before prime, because prime feeds hostScratch to the upsampler and relies on it
    // being silent.
    reset();
    prime();
    prepared = true;
}

// Each buffer is one allocation that holds the channels end to end, with a list of pointers to the
// channel starts. False means an allocation failed, and prepare then stops before it takes over
// the converters.
bool InternalRateResampler::allocateBuffers(int hostFrames, int internalFrames)
{
    struct Plan
    {
        GrowableBuffer<float>& samples;
        GrowableBuffer<float*>& channels;
        int frames;
    };
    const Plan plans[] = { { hostScratch, hostScratchChannels, hostFrames },
                           { internalIn, internalInChannels, internalFrames },
                           { internalOut, internalOutChannels, internalFrames },
                           { workBuffer, workBufferChannels, maxSliceFrames } };

    for (const auto& plan : plans)
    {
        float* samples = plan.samples.setNumElements(numChannels * plan.frames, true);
        // The old pointers refer to the previous allocation, so the list is emptied before it is
        // refilled.
        plan.channels.setSize(0, true);
        if (samples == nullptr)
            return false;
        for (int c = 0; c < numChannels; ++c)
            if (!plan.channels.append(samples + size_t(c) * size_t(plan.frames)))
                return false;
    }
    return true;
}

// Silences the audio but leaves the converters' positions alone, so the lead set by prime, and
// with it the latency, survives.
void InternalRateResampler::reset() noexcept
{
    hostScratch.zero();
    internalIn.zero();
    internalOut.zero();
    workBuffer.zero();
    if (upsampler != nullptr)
        upsampler->clearRing();
    if (downsampler != nullptr)
        downsampler->clearRing();
}

// Fills both converters with silence so that the first block already yields a full block.
void InternalRateResampler::prime()
{
    const unsigned downPriming = downsampler->getRequiredInputFrames(1);
    const unsigned upPriming = upsampler->getRequiredInputFrames(int(downPriming));
    latencySamples = std::int32_t(upPriming);

    upsampler->pushFrames(hostScratchChannels.getData(), int(upPriming));
    const int primed = upsampler->popFrames(internalInChannels.getData(), int(downPriming));
    internalOut.zero();
    // Only the number of frames matters here: the callback has not run, so silence stands in for
    // its output.
    downsampler->pushFrames(internalOutChannels.getData(), primed);
}

void InternalRateResampler::passThrough(const float* const* input, float* const* output,
                                        int numSamples) const noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        const float* source = input[c] != nullptr ? input[c] : input[0];
        // Nothing is copied when a channel is processed in place; memmove allows for buffers that
        // partly overlap.
        if (source != nullptr && output[c] != nullptr && source != output[c])
            std::memmove(output[c], source, size_t(numSamples) * sizeof(float));
    }
}

template <typename RunCallback>
void InternalRateResampler::runResampled(const float* const* input, float* const* output, int numSamples,
                                         RunCallback&& run)
{
    if (numSamples <= 0 || input == nullptr || output == nullptr)
        return;
    if (!prepared)
    {
        passThrough(input, output, numSamples);
        return;
    }

    // A missing input channel is fed from the other; a missing output channel goes to scratch.
    const float* firstInput = input[0];
    if (firstInput == nullptr && numChannels > 1)
        firstInput = input[1];
    // With no input at all the output buffers are left untouched.
    if (firstInput == nullptr)
        return;

    for (int offset = 0; offset < numSamples; offset += maxSliceFrames)
    {
        const int sliceLength = std::min(int(maxSliceFrames), numSamples - offset);
        const float* sliceIn[WindowedSincResampler::maxChannels] {};
        float* sliceOut[WindowedSincResampler::maxChannels] {};
        for (int c = 0; c < numChannels; ++c)
        {
            sliceIn[c] = (input[c] != nullptr ? input[c] : firstInput) + offset;
            // The scratch channel takes no offset: each slice overwrites it and nobody reads the
            // result.
            sliceOut[c] = output[c] != nullptr ? output[c] + offset : hostScratchChannels[c];
        }
        runResampledSlice(sliceIn, sliceOut, sliceLength, run);
    }
}

// Handles one slice of at most maxSliceFrames. run must read internalIn and fill internalOut with
// the number of frames it is told.
template <typename RunCallback>
void InternalRateResampler::runResampledSlice(const float* const* input, float* const* output, int numSamples,
                                              RunCallback& run)
{
    upsampler->pushFrames(input, numSamples);

    // Rounded up, so it never exceeds maxInternalBlock: 512 host frames at 44100 make 557.28
    // frames at 48000, hence 558. The real count varies from slice to slice, so the loop may call
    // run with fewer frames or more than once.
    const int chunk = int(std::ceil(numSamples / hostToInternalRatio));
    while (upsampler->getRequiredInputFrames(1) == 0)
    {
        const int produced = upsampler->popFrames(internalInChannels.getData(), chunk);
        if (produced == 0)
            break;
        run(produced);
        downsampler->pushFrames(internalOutChannels.getData(), produced);
    }

    const int got = downsampler->popFrames(output, numSamples);
    // A shortfall is filled by holding the last sample, which avoids a jump to zero; silence is
    // used only when nothing came out.
    if (got < numSamples)
        for (int c = 0; c < numChannels; ++c)
            std::fill(output[c] + got, output[c] + numSamples, got > 0 ? output[c][got - 1] : 0.0f);

    // Done after every slice, so the positions do not grow with playing time.
    upsampler->rebasePositions();
    downsampler->rebasePositions();
}

void InternalRateResampler::processResampled(const float* const* input, float* const* output, int numSamples,
                                             const Callback& callback)
{
    runResampled(input, output, numSamples, [&](int frames) {
        callback(internalInChannels.getData(), internalOutChannels.getData(), frames);
    });
}

void InternalRateResampler::processResampled(const float* const* input, float* const* output, int numSamples,
                                             const MidiCallback& callback, juce::MidiBuffer& midi)
{
    runResampled(input, output, numSamples, [&](int frames) {
        callback(internalInChannels.getData(), internalOutChannels.getData(), frames, midi);
    });
}

// Works in place on the host's channels. Channel 0 must exist, and a missing second channel is fed
// from it and its result dropped.
void InternalRateResampler::process(float* const* channels, int numSamples, juce::MidiBuffer& midi,
                                    const MidiCallback& callback)
{
    if (!prepared || numSamples <= 0 || channels == nullptr || channels[0] == nullptr)
        return; // unprepared: the block passes unchanged

    const bool direct = runsDirect();
    auto run = [&](int frames) {
        callback(internalInChannels.getData(), internalOutChannels.getData(), frames, midi);
    };

    for (int offset = 0; offset < numSamples; offset += maxSliceFrames)
    {
        const int sliceLength = std::min(int(maxSliceFrames), numSamples - offset);
        float* host[WindowedSincResampler::maxChannels] {};
        const float* sliceIn[WindowedSincResampler::maxChannels] {};
        for (int c = 0; c < numChannels; ++c)
        {
            host[c] = channels[c] != nullptr ? channels[c] + offset : nullptr;
            sliceIn[c] = host[c] != nullptr ? host[c] : channels[0] + offset;
        }

        // Results go to the work buffer first, because sliceIn points into the host's own
        // channels. Writing there directly could overwrite input that the callback has yet to
        // read.
        float* const* work = workBufferChannels.getData();
        if (direct)
            callback(sliceIn, work, sliceLength, midi);
        else
            runResampledSlice(sliceIn, work, sliceLength, run);

        for (int c = 0; c < numChannels; ++c)
            if (host[c] != nullptr)
                std::memcpy(host[c], work[c], size_t(sliceLength) * sizeof(float));
    }
}
