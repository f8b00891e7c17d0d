#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace obx::host
{
// What a host does to a plug-in's parameters while it plays: automation lanes on the audio
// thread, and preset and program changes from its user interface.

// Random automation of every automatable parameter: on the audio thread, before each block, one
// new random value (a valid step of a discrete parameter) for every `interval` samples the block
// spans, going round all automatable parameters in a shuffled order so each moves in turn.
class RandomAutomation
{
public:
    RandomAutomation(juce::AudioProcessor& plugin, int interval, juce::int64 seed);

    void beforeBlock(juce::int64 position, int numSamples);

    int parameterCount() const { return static_cast<int>(parameters.size()); }
    juce::int64 changesMade() const { return changes; }

private:
    std::vector<juce::AudioProcessorParameter*> parameters;
    int interval;
    juce::Random random;
    size_t next = 0;
    juce::int64 changes = 0;
};

// Preset documents in the parameter-attribute form (one attribute per parameter id holding its
// normalised value): every file of the folder that parses as XML, in name order. Returns an
// error text, empty on success.
using PresetDocuments = std::vector<std::unique_ptr<juce::XmlElement>>;
juce::String readPresetFolder(const juce::File& folder, PresetDocuments& documents);

// Preset and program changes, on the message thread while audio runs. A preset is applied the
// way a host's generic preset list does it: every parameter it names set at once, matched by id,
// or by position when the host does not see the plug-in's ids. Programs are the plug-in's own,
// when it publishes more than one.
class PresetSwitcher
{
public:
    PresetSwitcher(juce::AudioProcessor& plugin, const PresetDocuments& documents, juce::int64 seed);

    int presetCount() const { return static_cast<int>(presets.size()); }
    int programCount() const { return plugin.getNumPrograms(); }
    bool canSwitch() const { return presetCount() > 0 || programCount() > 1; }

    // One random preset or program; returns what it chose.
    juce::String switchOnce();

private:
    struct Preset
    {
        juce::String name;
        std::vector<std::pair<juce::AudioProcessorParameter*, float>> values;
    };

    juce::AudioProcessor& plugin;
    juce::Random random;
    std::vector<Preset> presets;
};
}
