#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The product's fifty host parameters, appended after the framework's four.
void addProductParameters(juce::AudioProcessorValueTreeState::ParameterLayout& layout);

// The value text of every product float parameter: "0" for (near) zero, otherwise fixed
// notation with five decimals and the trailing zeros removed ("5.5", "5.", "12000.").
juce::String formatParameterValue(float value, int maximumStringLength);

// The microphone choices of "cab_mic1" and "cab_mic2".
const juce::StringArray& micNames();

// The ids of the product parameters, in layout order.
const juce::StringArray& productParameterIds();
