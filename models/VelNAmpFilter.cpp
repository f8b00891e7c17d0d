/*
 * Runs a mono block in place through drive, the model stage, presence, tone controls, master and
 * level, one slice of at most the prepared block size at a time. The gain setters only store
 * atomic targets, which the next block picks up and ramps towards, so a change never touches a
 * running ramp directly. Model data takes another path: it is unpacked on the caller's thread,
 * parked under stageLock, and passed to the engine queue at the start of a block. prepare sets the
 * slice length and ramp lengths that process relies on.
 */
#include "models/VelNAmpFilter.h"

#include "models/Activation.h"
#include "dsp/Decibels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nmdl
{
namespace
{
constexpr double gainRampSeconds = 0.005;

// Inflates a zlib stream into exactly unpackedSize bytes; none when the stream is damaged or
// shorter, so that a truncated container never reaches the model readers half zeroed.
std::unique_ptr<juce::MemoryBlock> inflate(const void* data, int storedSize, int unpackedSize)
{
    auto block = std::make_unique<juce::MemoryBlock>(static_cast<std::size_t>(unpackedSize), true);
    // The stream reads the caller's memory without copying it, so data must stay valid until this
    // function returns.
    juce::MemoryInputStream stored(data, static_cast<std::size_t>(storedSize), false);
    juce::GZIPDecompressorInputStream zlib(&stored, false, juce::GZIPDecompressorInputStream::zlibFormat, unpackedSize);

    auto* bytes = static_cast<char*>(block->getData());
    int delivered = 0;
    // A read may deliver less than was asked for. With unpackedSize 1000 and a first read of 600,
    // the next pass asks for 400 bytes at offset 600. Anything the stream holds beyond
    // unpackedSize is ignored.
    while (delivered < unpackedSize)
    {
        const auto got = zlib.read(bytes + delivered, unpackedSize - delivered);
        if (got <= 0)
            break;
        delivered += got;
    }
    if (delivered < unpackedSize)
        return {};
    return block;
}
} // namespace

//==============================================================================
void VelNAmpFilter::GainRamp::prepare(double rate) noexcept
{
    ramp.setCurrentAndTargetValue(target.load(std::memory_order_relaxed));
    // At 48000 Hz this makes 240 steps, at 44100 Hz 220. A zero, negative or non-finite rate gives
    // no steps, so later targets apply at once. The reset also ends a running ramp at its target.
    ramp.reset(rate > 0.0 && std::isfinite(rate) ? static_cast<int>(std::floor(rate * gainRampSeconds)) : 0);
}

void VelNAmpFilter::GainRamp::apply(float* samples, int numSamples) noexcept
{
    if (ramp.isSmoothing())
    {
        // The ramp may end inside this block; getNextValue then keeps returning the target, so the
        // remaining samples get the final gain.
        for (int i = 0; i < numSamples; ++i)
            samples[i] *= ramp.getNextValue();
        return;
    }
    const auto gain = ramp.getTargetValue();
    if (gain != 1.0f)
        juce::FloatVectorOperations::multiply(samples, gain, numSamples);
}

//==============================================================================
VelNAmpFilter::VelNAmpFilter(std::shared_ptr<obx::concurrency::MessageThreadMailbox> mailbox)
    : toneControls(std::move(mailbox))
{
    // Activation id 1 always runs as the fast approximation in this product.
    Activation::useFastTanh = true;
    // Created once and not replaced afterwards, which is why the other methods use it without a
    // null check.
    modelStage = std::make_unique<ModelStage>();
}

VelNAmpFilter::~VelNAmpFilter() = default;

// Must not overlap process: the block size and the ramps are plain members without a lock. The
// ramps jump to the latest targets here, so the first block starts at the current settings.
void VelNAmpFilter::prepare(double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = maximumBlockSize;

    toneControls.prepare(sampleRate, maximumBlockSize);
    presence.prepare(sampleRate, maximumBlockSize);
    modelStage->prepare(sampleRate, maximumBlockSize);

    driveGain.prepare(sampleRate);
    masterGain.prepare(sampleRate);
    levelGain.prepare(sampleRate);
}

void VelNAmpFilter::process(const float* input, float* output, int numSamples) noexcept
{
    if (input == nullptr || output == nullptr || numSamples < 1)
        return;
    // memmove also copes with buffers that overlap in part. From here on only output is read and
    // written.
    if (input != output)
        std::memmove(output, input, static_cast<std::size_t>(numSamples) * sizeof(float));

    handOverModelData();

    driveGain.takeTarget();
    masterGain.takeTarget();
    levelGain.takeTarget();

    // Every buffer inside the stage holds the prepared block size at most.
    const auto slice = std::max(1, blockSize);
    // With a prepared size of 512, a block of 1200 runs as 512, 512 and 176 samples. The lower
    // bound of 1 on the slice keeps this loop advancing even if the block size is zero.
    for (int start = 0; start < numSamples; start += slice)
        processSlice(output + start, std::min(slice, numSamples - start));
}

void VelNAmpFilter::processSlice(float* samples, int numSamples) noexcept
{
    // While disabled, the drive ramp is not advanced; it resumes from where it stood once the
    // stage is enabled again.
    if (enabled.load(std::memory_order_relaxed))
    {
        driveGain.apply(samples, numSamples);
        modelStage->getModelFilter().setParallelRender(parallelRender.load(std::memory_order_relaxed));
        modelStage->process(samples, numSamples);
        presence.process(samples, numSamples);
    }

    if (toneStackOn.load(std::memory_order_relaxed))
        toneControls.process(samples, numSamples);

    // These two gains sit outside the enabled test, so master and level still set the volume when
    // the model is bypassed.
    masterGain.apply(samples, numSamples);
    levelGain.apply(samples, numSamples);
}

void VelNAmpFilter::handOverModelData() noexcept
{
    // Never waits for the lock: data parked meanwhile goes with a later block. Posting the load
    // may wait for the command queue's lock while the queue thread builds an engine.
    const juce::ScopedTryLock guard(stageLock);
    if (! guard.isLocked() || pendingModelData == nullptr)
        return;

    // Moving the pointer out empties the slot, so one block of data is posted once. The lock is
    // held until loadModel returns, and a thread parking newer data waits that long.
    auto data = std::move(pendingModelData);
    const auto gainDb = std::exchange(pendingGainDb, 0.0f);
    modelStage->getModelFilter().getEngineQueue().loadModel(std::move(data), gainDb);
}

void VelNAmpFilter::processBuffer(juce::AudioBuffer<float>& buffer, int numSamples, int divisor) noexcept
{
    if (buffer.getNumChannels() < 1 || numSamples < 1)
        return;
    numSamples = std::min(numSamples, buffer.getNumSamples());

    // A channel 0 holding the sum of two channels would come with divisor 2: a sample of 0.8
    // enters the stage as 0.4.
    if (enabled.load() && divisor > 1)
        buffer.applyGain(0, 0, numSamples, 1.0f / static_cast<float>(divisor));

    auto* channel = buffer.getWritePointer(0);
    process(channel, channel, numSamples);
    for (int ch = 1; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom(ch, 0, buffer, 0, 0, buffer.getNumSamples());

    if (outputGain != 1.0f)
        buffer.applyGain(outputGain);
}

//==============================================================================
juce::String VelNAmpFilter::setModelData(float gainDb, const void* data, int storedSize, int unpackedSize)
{
    try
    {
        // Stays null when there is no data. Parking that null drops data still waiting, and the
        // next block then has nothing to hand over. A failed inflate returns earlier and leaves
        // the waiting data in place.
        std::unique_ptr<juce::MemoryBlock> block;
        if (data != nullptr && storedSize > 0)
        {
            if (unpackedSize != 0 && unpackedSize != storedSize)
            {
                // A negative size must be refused before inflate converts it to an unsigned
                // allocation size.
                if (unpackedSize < 0)
                    return {};
                block = inflate(data, storedSize, unpackedSize);
                if (block == nullptr)
                    return {};
            }
            else
            {
                block = std::make_unique<juce::MemoryBlock>(data, static_cast<std::size_t>(storedSize));
            }
        }
        parkModelData(std::move(block), gainDb);
    }
    catch (...)
    {
        // Out of memory: whatever was parked before stays, and the current model keeps playing.
    }
    return {};
}

juce::String VelNAmpFilter::setModelData(float gainDb, const juce::MemoryBlock& data)
{
    try
    {
        parkModelData(std::make_unique<juce::MemoryBlock>(data), gainDb);
    }
    catch (...)
    {}
    return {};
}

void VelNAmpFilter::parkModelData(std::unique_ptr<juce::MemoryBlock> data, float gainDb)
{
    {
        const juce::ScopedLock guard(stageLock);
        // Gain and data change under the same lock, so the audio thread cannot pair one model's
        // gain with another's data.
        pendingGainDb = gainDb;
        std::swap(pendingModelData, data);
    }
    // data now holds the replaced block, freed outside the lock.
}

//==============================================================================
void VelNAmpFilter::setGain(float position) noexcept
{
    // std::clamp would let a NaN through, since its comparisons are all false.
    if (std::isnan(position))
        return;
    modelStage->setMorphPosition(std::clamp(position, 0.0f, 1.0f));
}

void VelNAmpFilter::setPresence(float value)
{
    if (std::isnan(value))
        return;

    // Two straight lines meet at 0 dB in the middle: 0.75 gives 12 x 0.25 x 2 = 6 dB, and 0.25
    // gives -4 + 4 x 0.25 x 2 = -2 dB.
    float gainDb = 0.0f;
    if (juce::approximatelyEqual(value, 0.5f))
        gainDb = 0.0f;
    else if (value > 0.5f)
        gainDb = presenceMaxDb * (value - 0.5f) * 2.0f;
    else
        gainDb = presenceMinDb + (0.0f - presenceMinDb) * value * 2.0f;

    presence.setGain(gainDb);
    presence.updateCoefficients();
}

void VelNAmpFilter::setMaster(float value) noexcept
{
    if (std::isnan(value))
        return;

    if (juce::approximatelyEqual(value, 0.5f))
    {
        driveGain.setTarget(1.0f);
        masterGain.setTarget(1.0f);
    }
    else if (value > 0.5f)
    {
        // At 0.75 drive gets 3 dB and master 4 dB.
        driveGain.setTarget(obx::dsp::decibelsToGain(driveMaxDb * (value - 0.5f) * 2.0f));
        masterGain.setTarget(obx::dsp::decibelsToGain(outputMaxDb * (value - 0.5f) * 2.0f));
    }
    else
    {
        // The same setting sounds the same whatever came before: no drive below the middle.
        driveGain.setTarget(1.0f);
        // Linear gain rather than dB: 0.25 gives 0.5 and 0 gives silence. The line reaches 1 at
        // the middle, where the dB branch starts, so there is no jump.
        masterGain.setTarget(2.0f * value);
    }
}

void VelNAmpFilter::setLevelDb(float levelDb) noexcept
{
    levelGain.setTarget(obx::dsp::decibelsToGain(levelDb));
}
} // namespace nmdl
