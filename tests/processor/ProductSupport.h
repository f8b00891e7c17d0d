#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "cabinet/Convolution.h"
#include "models/AmpCommandQueue.h"
#include "processor/ObsidianoxProcessor.h"
#include "support/MessagePump.h"
#include "support/QueueDrain.h"
#include "support/RandomSignal.h"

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

// Levels in dB of the octave bands around 125 Hz, 250 Hz, ... 8 kHz, averaged over
// Hann-windowed frames of the signal, with 0 dB for a full-scale sine in the band. Anything
// below -90 dB counts as silence and reads -90 dB.
inline std::vector<double> octaveBandLevels(const std::vector<float>& signal, double sampleRate)
{
    constexpr int order = 12;
    constexpr int size = 1 << order;
    constexpr double silenceDb = -90.0;
    juce::dsp::FFT fft(order);
    juce::dsp::WindowingFunction<float> window(size, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<double> centres;
    for (double centre = 125.0; centre <= 8000.0; centre *= 2.0)
        centres.push_back(centre);

    std::vector<double> power(centres.size(), 0.0);
    std::vector<float> frame(2 * size);
    int frames = 0;
    for (std::size_t start = 0; start + size <= signal.size(); start += size / 2, ++frames)
    {
        std::fill(frame.begin(), frame.end(), 0.0f);
        std::copy_n(signal.begin() + static_cast<std::ptrdiff_t>(start), size, frame.begin());
        window.multiplyWithWindowingTable(frame.data(), size);
        fft.performFrequencyOnlyForwardTransform(frame.data());
        for (int bin = 1; bin < size / 2; ++bin)
        {
            // A full-scale sine peaks at size / 4 through the Hann window.
            const auto magnitude = frame[static_cast<std::size_t>(bin)] / (size / 4.0);
            const auto frequency = bin * sampleRate / size;
            for (std::size_t band = 0; band < centres.size(); ++band)
                if (frequency >= centres[band] / std::sqrt(2.0) && frequency < centres[band] * std::sqrt(2.0))
                    power[band] += magnitude * magnitude;
        }
    }
    std::vector<double> levels;
    for (const auto p : power)
    {
        const auto average = frames > 0 ? p / frames : 0.0;
        levels.push_back(std::max(silenceDb, average > 0.0 ? 10.0 * std::log10(average) : silenceDb));
    }
    return levels;
}

// The largest difference in dB between two sets of band levels.
inline double largestBandDifferenceDb(const std::vector<double>& a, const std::vector<double>& b)
{
    double largest = 0.0;
    for (std::size_t band = 0; band < std::min(a.size(), b.size()); ++band)
        largest = std::max(largest, std::abs(a[band] - b[band]));
    return largest;
}

inline std::vector<float> channelOf(const juce::AudioBuffer<float>& buffer, int channel)
{
    const auto* samples = buffer.getReadPointer(channel);
    return { samples, samples + buffer.getNumSamples() };
}

// Prepares the processor as a host does, lets it settle, and runs a second of noise through it
// in host blocks: the output must be finite and the chain must reshape the noise's spectrum
// (the first block after a prepare passes dry, so one block would prove nothing).
inline void expectProcessesAudio(juce::AudioProcessor& processor, double sampleRate = 48000.0, int blockSize = 256)
{
    processor.prepareToPlay(sampleRate, blockSize);
    settle(processor, sampleRate, blockSize);

    const auto noise = uniformNoise(static_cast<std::size_t>(sampleRate), 1, 0.3f);
    juce::AudioBuffer<float> audio(2, static_cast<int>(noise.size()));
    for (int channel = 0; channel < 2; ++channel)
        audio.copyFrom(channel, 0, noise.data(), static_cast<int>(noise.size()));
    renderInBlocks(processor, audio, blockSize);

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto output = channelOf(audio, channel);
        EXPECT_TRUE(std::all_of(output.begin(), output.end(), [](float x) { return std::isfinite(x); }));
        EXPECT_GT(
            largestBandDifferenceDb(octaveBandLevels(output, sampleRate), octaveBandLevels(noise, sampleRate)), 6.0)
            << "channel " << channel << " comes out with the spectrum it went in with";
    }
}
}
