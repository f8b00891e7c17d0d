#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <ostream>
#include <vector>

namespace obx::host
{
// One "--set key=value" (normalised 0..1) or "--set-text key=text" (through the parameter's own
// text parser) from the command line. The key is the parameter's id, its name (any letter case)
// or "#" followed by its index.
struct ParameterSetting
{
    juce::String key;
    juce::String value;
    bool asText = false;
};

// Parses "key=value"; returns false when there is no '=' or no key.
bool parseParameterSetting(const juce::String& text, bool asText, ParameterSetting& result);

// The id a host sees: the hosted parameter's id, or the index for a parameter without one.
juce::String parameterId(const juce::AudioProcessorParameter& parameter);

juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& processor, const juce::String& key);

// Applies the settings in order; returns an error text naming the first one that failed.
juce::String applyParameterSettings(juce::AudioProcessor& processor, const std::vector<ParameterSetting>& settings);

// The value moved to the nearest of a discrete parameter's steps; continuous ones unchanged.
float quantiseToSteps(const juce::AudioProcessorParameter& parameter, float value);

// Sets every automatable parameter to a random normalised value (one of its steps when discrete).
void randomiseParameters(juce::AudioProcessor& processor, juce::Random& random);

// One line per parameter: index, id, name, label, steps, default and current value with texts,
// and the value texts over the range (every step of a discrete parameter, else five points).
void printParameters(juce::AudioProcessor& processor, std::ostream& out);
}
