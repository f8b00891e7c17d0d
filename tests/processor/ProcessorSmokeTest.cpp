#include <gtest/gtest.h>

#include "processor/ObsidianoxProcessor.h"

TEST(ProcessorSmoke, ConstructsWithStereoBusesAndProcessesABlock)
{
    ObsidianoxProcessor processor;
    EXPECT_EQ(processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 2);

    processor.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    buffer.setSample(0, 10, 0.5f);
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    EXPECT_FLOAT_EQ(buffer.getSample(0, 10), 0.5f);
}
