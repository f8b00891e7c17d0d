#include "processor/ObsidianoxProcessor.h"

// JUCE's plug-in wrappers call this to create the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ObsidianoxProcessor();
}
