/*
 * Gives tests a processor without an editor that logs what reaches its overrides. Each
 * processAudio call records the buffer's shape and first samples, then hands the buffer to the
 * replaceable processing function. The two free functions set and read a parameter by id through
 * the parameter tree.
 */
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "processor/PluginProcessor.h"

namespace obx::test
{
// A product on the framework processor that records what the framework hands it. By default
// its processing writes 1.0 into channel 0 and 2.0 into channel 1.
class TestProduct : public cmn::PluginProcessor
{
public:
    // The member initialisers have run by now, so processing and the counters are ready before
    // this call.
    TestProduct() { constructionFinished(); }
    // Called while the overrides still exist; once the base destructor runs, virtual calls no
    // longer reach this class.
    ~TestProduct() override { beginTeardown(); }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    std::function<void(juce::AudioBuffer<float>&)> processing = [](juce::AudioBuffer<float>& buffer) {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            juce::FloatVectorOperations::fill(
                buffer.getWritePointer(channel), channel == 0 ? 1.0f : 2.0f, buffer.getNumSamples());
    };

    std::vector<int> processedLengths;
    std::vector<int> processedChannels;
    std::vector<float> lastReceivedFirstSamples;
    int bypassedCalls = 0;
    int preparedMaximum = -1;
    int releases = 0;
    // Shared by all instances and not reset here, so a test has to compare the count before and
    // after.
    static inline std::atomic<int> factoryInstalls { 0 };

protected:
    void prepareToProcess(double, int maximumBlockSize) override { preparedMaximum = maximumBlockSize; }
    void releaseProcessing() override { ++releases; }

    void processAudio(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        processedLengths.push_back(buffer.getNumSamples());
        processedChannels.push_back(buffer.getNumChannels());
        lastReceivedFirstSamples.clear();
        // Must come before processing overwrites the buffer, and needs at least one sample per
        // channel.
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            lastReceivedFirstSamples.push_back(buffer.getSample(channel, 0));
        processing(buffer);
    }

    void processAudioBypassed(juce::AudioBuffer<float>&, juce::MidiBuffer&) override { ++bypassedCalls; }
    void installFactoryPresets(const juce::File&) override { ++factoryInstalls; }
};

inline void setParameter(cmn::PluginProcessor& processor, const juce::String& id, float normalised)
{
    processor.getParameterTree().getParameter(id)->setValueNotifyingHost(normalised);
}

inline float parameterValue(cmn::PluginProcessor& processor, const juce::String& id)
{
    return processor.getParameterTree().getParameter(id)->getValue();
}
}
