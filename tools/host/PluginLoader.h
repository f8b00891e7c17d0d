#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace obx::host
{
// Finds and instantiates VST3 and VST2 plug-ins from a file (a .vst3 bundle or a VST2 .so).
class PluginLoader
{
public:
    PluginLoader();

    // Reads the plug-in's description from the file; returns an error text, empty on success.
    // formatName narrows the search to "VST3" or "VST" (empty: whichever recognises the file).
    juce::String findPlugin(const juce::String& path, const juce::String& formatName, juce::PluginDescription& result);

    // A new instance; nullptr with an error text on failure. Call on the message thread.
    std::unique_ptr<juce::AudioPluginInstance> createInstance(
        const juce::PluginDescription& description, double sampleRate, int blockSize, juce::String& error);

private:
    juce::AudioPluginFormatManager formats;
};
}
