/*
 * Creates the product's editor on the heap, bound to this processor.
 */
#include "editor/product/ObsidianoxEditor.h"
#include "processor/ObsidianoxProcessor.h"

juce::AudioProcessorEditor* ObsidianoxProcessor::createProductEditor()
{
    return new ObsidianoxEditor(*this);
}
