#include "editor/framework/CompactViewEditor.h"
#include "processor/ObsidianoxProcessor.h"

// The framework's compact view stands in until the product's own editor takes its place.
juce::AudioProcessorEditor* ObsidianoxProcessor::createProductEditor()
{
    return new cmn::CompactViewEditor(*this);
}
