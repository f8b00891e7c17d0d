#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace obx::host
{
// A plug-in state chunk damaged one way, with a line saying how.
struct DamagedState
{
    juce::String description;
    juce::MemoryBlock chunk;
};

// Damaged forms of a good state chunk, the way files get damaged or hostile: cut short at many
// points, random bytes (some behind a believable header), and, when the chunk is JUCE binary XML,
// every number replaced by text that is not a usable value, a wrong root and an empty document.
std::vector<DamagedState> damagedStates(const juce::MemoryBlock& goodChunk, juce::Random& random);
}
