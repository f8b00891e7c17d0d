#pragma once

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "cabinet/Convolution.h"
#include "models/AmpCommandQueue.h"
#include "processor/ObsidianoxProcessor.h"
#include "support/MessagePump.h"
#include "support/QueueDrain.h"

namespace obx::test
{
// The product processor with its hooks callable, so tests can drive it without the framework's
// block handling around them.
class ExposedProduct : public ObsidianoxProcessor
{
public:
    using ObsidianoxProcessor::installFactoryPresets;
    using ObsidianoxProcessor::prepareToProcess;
    using ObsidianoxProcessor::processAudio;
    using ObsidianoxProcessor::releaseProcessing;
};

// Sets a parameter from its plain value, the way a host does.
inline void setPlain(juce::AudioProcessor& processor, const juce::String& id, float plainValue)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            ranged != nullptr && ranged->getParameterID() == id)
        {
            ranged->setValueNotifyingHost(ranged->convertTo0to1(plainValue));
            return;
        }
    ADD_FAILURE() << "no parameter " << id;
}

inline float normalisedValue(juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            ranged != nullptr && ranged->getParameterID() == id)
            return ranged->getValue();
    ADD_FAILURE() << "no parameter " << id;
    return -1.0f;
}

// A deterministic guitar-like test signal: decaying plucked partials, restarted every 0.4 s.
inline void fillPluck(juce::AudioBuffer<float>& buffer, double sampleRate, int startSample, float peak = 0.5f)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto t = static_cast<double>(startSample + i) / sampleRate;
        const auto local = std::fmod(t, 0.4);
        const auto envelope = std::exp(-local * 6.0);
        const auto value = envelope
                           * (0.6 * std::sin(2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                               + 0.3 * std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                               + 0.1 * std::sin(2.0 * juce::MathConstants<double>::pi * 330.0 * t));
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.setSample(channel, i, peak * static_cast<float>(value) * (channel == 0 ? 1.0f : 0.9f));
    }
}

// Points the Documents folder at a private temporary folder for the life of the object.
class ScopedDocumentsFolder
{
public:
    ScopedDocumentsFolder() : folder(juce::File::createTempFile("documents"))
    {
        if (const char* old = std::getenv("XDG_DOCUMENTS_DIR"))
            previous = old;
        folder.createDirectory();
        ::setenv("XDG_DOCUMENTS_DIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedDocumentsFolder()
    {
        previous.isEmpty() ? ::unsetenv("XDG_DOCUMENTS_DIR") : ::setenv("XDG_DOCUMENTS_DIR", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::File presetRoot() const { return folder.getChildFile("Brevane/Plugin_Presets/Brevane-Obsidianox"); }

    const juce::File folder;

private:
    juce::String previous;
};

// Runs the host's processBlock over the whole buffer in blocks of the given length.
inline void renderInBlocks(juce::AudioProcessor& processor, juce::AudioBuffer<float>& audio, int blockLength)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockLength)
    {
        const auto length = std::min(blockLength, audio.getNumSamples() - start);
        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
        processor.processBlock(block, midi);
    }
}

// Feeds a prepared processor silence until everything its parameters asked for is in place: the
// tone-stack filter built on the message thread, the amplifier engine and the microphones'
// convolution engines built in the background, and every fade finished. Every call makes the
// same calls on the processor, so two processors settled alike are in the same state.
inline void settle(juce::AudioProcessor& processor, double sampleRate, int blockLength)
{
    auto ampQueue = nmdl::AmpCommandQueue::getShared();
    auto convolutionQueue = cnv::Convolution::CommandQueue::getShared();
    juce::AudioBuffer<float> silence(processor.getTotalNumOutputChannels(), static_cast<int>(sampleRate * 0.3));
    for (int round = 0; round < 3; ++round)
    {
        pumpMessages();
        ASSERT_TRUE(waitForQueueToDrain(*ampQueue));
        ASSERT_TRUE(waitForQueueToDrain(*convolutionQueue));
        silence.clear();
        renderInBlocks(processor, silence, blockLength);
    }
}
}
