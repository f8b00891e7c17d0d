/*
 * Prepares buffers and ramps for a sample rate and block size, then runs each host block through
 * them in place. processBlock cuts the block into slices that fit the prepared buffers, and
 * processSlice applies input level, a dry copy, the product's processing or its bypassed variant,
 * the bypass crossfade and output level, in that order. The analyser feeds and meters tap the
 * signal along the way. prepareToPlay must come first, since the slices reuse its allocations and
 * its ramp state carries on from one slice to the next.
 */
#include "processor/PluginProcessor.h"

#include <cmath>

#include "processor/AppAdapter.h"

namespace cmn
{
namespace
{
// Rounds down to whole samples: 0.075 s at 44100 Hz is 3307.5, so 3307. An unusable rate gives 0,
// with which a juce::SmoothedValue jumps to its target instead of ramping.
int rampLength(double sampleRate, double seconds)
{
    if (! std::isfinite(sampleRate) || sampleRate <= 0.0)
        return 0;
    return static_cast<int>(std::floor(sampleRate * seconds));
}

// Hosts that announce no block size get the usual default.
constexpr int fallbackBlockSize = 1024;
// Channel capacity prepared beyond the bus layout, for hosts that hand over wider buffers.
constexpr int minimumPreparedChannels = 8;
}

void PluginProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Hosts prepare only built processors; a product that forgot to say so is caught in debug
    // builds and covered here.
    jassert(constructed.load());
    constructionFinished();

    const int blockSize = maximumExpectedSamplesPerBlock > 0 ? maximumExpectedSamplesPerBlock : fallbackBlockSize;
    currentSampleRate = sampleRate;
    currentBlockSize = blockSize;

    if (inputAnalyser != nullptr)
        inputAnalyser->prepare(sampleRate, blockSize);
    if (outputAnalyser != nullptr)
        outputAnalyser->prepare(sampleRate, blockSize);

    // Everything the audio thread needs is allocated here, never in the block.
    preparedChannels = juce::jmax(minimumPreparedChannels, getTotalNumInputChannels(), getTotalNumOutputChannels());
    preparedBlockSize = blockSize;
    // Allocated at full capacity so that the later setSize calls, which pass avoidReallocating,
    // only shrink or regrow within this memory.
    dryBuffer.setSize(preparedChannels, preparedBlockSize, false, true, false);
    inputModeBuffer.setSize(2, preparedBlockSize, false, true, false);

    // reset() sets the ramp length, then the mix starts at 0, fully dry, so an active product
    // fades in after every prepare.
    bypassMix.reset(rampLength(sampleRate, 0.075));
    bypassMix.setCurrentAndTargetValue(0.0f);

    const int levelRamp = rampLength(sampleRate, 0.05);
    for (auto& [id, smoother] : parameterSmoothers)
        smoother.prepare(levelRamp);

    midiDevices.prepare(sampleRate);
    prepareToProcess(sampleRate, blockSize);
}

void PluginProcessor::releaseResources()
{
    releaseProcessing();
    if (inputMeter != nullptr)
        inputMeter->reset();
    if (outputMeter != nullptr)
        outputMeter->reset();
    if (inputAnalyser != nullptr)
        inputAnalyser->stop();
    if (outputAnalyser != nullptr)
        outputAnalyser->stop();
}

// Host bypass takes the same route as normal processing, so levels, meters and analyser feeds keep
// running. The flag lasts for one call: processBlock clears it at its end.
void PluginProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    hostBypassed = true;
    processBlock(buffer, midi);
}

void PluginProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    // Output channels without a matching input may arrive holding leftover data. With one input
    // and two outputs, channel 1 is silenced here.
    for (int channel = getTotalNumInputChannels();
         channel < juce::jmin(getTotalNumOutputChannels(), buffer.getNumChannels()); ++channel)
        buffer.clear(channel, 0, numSamples);

    if (appAdapter->wrapperType.load(std::memory_order_relaxed) != IAppAdapter::standaloneWrapperType
        && ! midi.isEmpty())
        midiDevices.addHostMidi(midi);

    // Before the first prepare nothing is allocated: the block passes through. A block without
    // channels has nothing to process.
    if (preparedBlockSize > 0 && numSamples > 0 && buffer.getNumChannels() > 0)
    {
        // Channels beyond the prepared capacity pass through untouched.
        const int numChannels = juce::jmin(buffer.getNumChannels(), preparedChannels);

        // A host block longer than announced goes through in equal slices of at most the prepared
        // size: 200 samples prepared for 128 are two slices of 100, not 128 and 72. The product
        // judges every slice by the host's block (see hostBlockLengthOf).
        const int numSlices = (numSamples + preparedBlockSize - 1) / preparedBlockSize;
        // The remainder is spread one sample at a time over the first slices: 130 samples prepared
        // for 64 give three slices of 44, 43 and 43.
        const int shortSlice = numSamples / numSlices;
        const int longSlices = numSamples % numSlices;
        hostBlockLength = numSamples;
        for (int index = 0, start = 0; index < numSlices; ++index)
        {
            const int length = shortSlice + (index < longSlices ? 1 : 0);
            // Refers to the host's own memory, so whatever processSlice writes lands directly in
            // the output.
            juce::AudioBuffer<float> slice(buffer.getArrayOfWritePointers(), numChannels, start, length);
            // The host's MIDI goes along once, with the first slice; passing it to each slice
            // would repeat its events.
            processSlice(slice, index == 0 ? midi : noMidi);
            start += length;
        }
        hostBlockLength = 0;
    }

    hostBypassed = false;
}

void PluginProcessor::processSlice(juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    const int numChannels = block.getNumChannels();
    const int numSamples = block.getNumSamples();

    dryBuffer.setSize(numChannels, numSamples, false, false, true);

    // Applied before the dry copy is taken, so the input level also holds for the bypassed signal
    // and for what the input meter shows.
    if (inputLevelSmoother != nullptr)
        inputLevelSmoother->getForAudioThread().applyGain(block, numSamples);

    const int numInputs = juce::jmin(getTotalNumInputChannels(), numChannels);
    for (int channel = 0; channel < numChannels; ++channel)
    {
        if (channel < numInputs)
            dryBuffer.copyFrom(channel, 0, block, channel, 0, numSamples);
        else
            dryBuffer.clear(channel, 0, numSamples);
    }

    if (inputAnalyserFeed)
        inputAnalyserFeed(dryBuffer, 0, dryBuffer.getNumChannels());

    bypassMix.setTargetValue(bypassValue->load(std::memory_order_relaxed) > 0.5f ? 0.0f : 1.0f);

    // The mix decides, not the switch: after bypass is turned on, processing continues until the
    // fade reaches 0. In the other direction, a slice that starts at exactly 0 still takes the
    // bypassed path, and its crossfade lifts the mix so that the next slice is processed.
    if (bypassMix.getCurrentValue() > 0.0f && ! hostBypassed)
    {
        if (numChannels == 1)
        {
            processAudio(block, midi);
        }
        else if (numChannels > 1)
        {
            // With two or more channels the product is handed a stereo pair, whose result is
            // spread back by parity: channels 0, 2, 4 take the left side and 1, 3, 5 the right. A
            // single channel is processed in place and ignores the input mode.
            formInputModeBuffer(block, numSamples);
            processAudio(inputModeBuffer, midi);
            for (int channel = 0; channel < numChannels; ++channel)
                block.copyFrom(channel, 0, inputModeBuffer, channel % 2, 0, numSamples);
        }
    }
    else
    {
        processAudioBypassed(block, midi);
    }

    // Once the mix has settled, the block already holds the right signal and needs no blending.
    if (bypassMix.isSmoothing())
        crossfadeWithDry(block, numSamples);

    if (outputLevelSmoother != nullptr)
        outputLevelSmoother->getForAudioThread().applyGain(block, numSamples);

    if (outputAnalyserFeed)
        outputAnalyserFeed(block, 0, numChannels);

    // Measures the dry copy because the block itself has been overwritten by now.
    if (inputMeter != nullptr)
        inputMeter->measure(dryBuffer, dryBuffer.getNumSamples());
    if (outputMeter != nullptr)
        outputMeter->measure(block, numSamples);
}

// Moves the mix forward by numSamples, so it must run once per slice. A gain of 0.25 gives a
// quarter processed and three quarters dry signal.
void PluginProcessor::crossfadeWithDry(juce::AudioBuffer<float>& block, int numSamples)
{
    // One step of the mix per sample, shared by all channels; worked in short runs of gains.
    constexpr int runLength = 64;
    float gains[runLength];

    for (int offset = 0; offset < numSamples; offset += runLength)
    {
        const int length = juce::jmin(runLength, numSamples - offset);
        for (int i = 0; i < length; ++i)
            gains[i] = bypassMix.getNextValue();

        for (int channel = 0; channel < block.getNumChannels(); ++channel)
        {
            auto* out = block.getWritePointer(channel, offset);
            const auto* dry = dryBuffer.getReadPointer(channel, offset);
            for (int i = 0; i < length; ++i)
                out[i] = gains[i] * out[i] + (1.0f - gains[i]) * dry[i];
        }
    }
}

// Needs at least two channels in the block, which the caller ensures, as modes 0 and 2 read
// channel 1. The mode value is rounded and clamped to 0 to 3.
void PluginProcessor::formInputModeBuffer(const juce::AudioBuffer<float>& block, int numSamples)
{
    const int numChannels = block.getNumChannels();
    const int mode = juce::jlimit(0, 3, juce::roundToInt(inputModeValue->load(std::memory_order_relaxed)));

    inputModeBuffer.setSize(2, numSamples, false, false, true);

    if (mode == 0)
    {
        inputModeBuffer.copyFrom(0, 0, block, 0, 0, numSamples);
        inputModeBuffer.copyFrom(1, 0, block, 1, 0, numSamples);
        return;
    }

    inputModeBuffer.clear();
    if (mode == 1)
    {
        inputModeBuffer.copyFrom(0, 0, block, 0, 0, numSamples);
    }
    else if (mode == 2)
    {
        inputModeBuffer.copyFrom(0, 0, block, 1, 0, numSamples);
    }
    else
    {
        // Averages all channels, so the sum cannot exceed the loudest of them: 0.6 and 0.2 become
        // 0.4. The adding relies on the clear above.
        for (int channel = 0; channel < numChannels; ++channel)
            inputModeBuffer.addFrom(0, 0, block, channel, 0, numSamples);
        inputModeBuffer.applyGain(0, 0, numSamples, 1.0f / static_cast<float>(numChannels));
    }
    // Modes 1 to 3 build one signal in channel 0, which both sides then share.
    inputModeBuffer.copyFrom(1, 0, inputModeBuffer, 0, 0, numSamples);
}
}
