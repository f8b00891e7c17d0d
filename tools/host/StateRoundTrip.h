#pragma once

#include "tools/host/PluginLoader.h"

#include <vector>

namespace obx::host
{
struct StateRoundTripReport
{
    juce::String error; // set when a step could not run at all
    size_t stateBytes = 0;
    int parametersCompared = 0;
    std::vector<juce::String> mismatches; // one line per parameter that came back different
    bool identicalBytes = false;          // the fresh instance saves exactly the bytes it got

    bool parametersMatch() const { return error.isEmpty() && mismatches.empty(); }
};

// Saves the state of source, loads it into a fresh instance of the same plug-in and compares
// every parameter (within tolerance; discrete ones by their step) and the state the fresh instance saves in turn.
StateRoundTripReport roundTripState(PluginLoader& loader, const juce::PluginDescription& description,
    juce::AudioPluginInstance& source, double sampleRate, int blockSize, float tolerance = 1.0e-4f);
}
