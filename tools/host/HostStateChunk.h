#pragma once

#include <juce_core/juce_core.h>

namespace obx::host
{
// The plug-in's own state inside the blob that JUCE's hosting classes save for an instance. A
// VST2 bank ("CcnK" ... "FBCh") carries it as its chunk. A VST3 blob ("VST3PluginState" binary
// XML) carries the component state in base64 "IComponent"; a JUCE VST3 that can replace its VST2
// wraps it there in a VST2-style header ("VstW", then a "CcnK" bank) and appends its own private
// data ("JUCEPrivateData" at the end). Tests damage the plug-in's part and wrap it again, so the
// plug-in itself receives the damaged bytes, not a host or wrapper that refuses its container.
class HostStateChunk
{
public:
    enum class Layer
    {
        plugin,   // the bytes the plug-in's own state reader gets
        component // the whole VST3 component state or VST2 chunk, wrapper framing included
    };

    // False when the blob holds no such part (for instance a VST2 that saves no chunk).
    static bool extract(const juce::MemoryBlock& hostBlob, Layer layer, juce::MemoryBlock& part);

    // The host blob with that part replaced; the framing around it is kept, its sizes updated.
    static juce::MemoryBlock replace(const juce::MemoryBlock& hostBlob, Layer layer, const juce::MemoryBlock& part);
};
}
