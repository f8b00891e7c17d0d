#include "processor/ObsidianoxProcessor.h"

ObsidianoxProcessor::ObsidianoxProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Stereo In", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Stereo Out", juce::AudioChannelSet::stereo(), true))
{
}

void ObsidianoxProcessor::prepareToPlay(double, int) {}

bool ObsidianoxProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

void ObsidianoxProcessor::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

void ObsidianoxProcessor::getStateInformation(juce::MemoryBlock&) {}

void ObsidianoxProcessor::setStateInformation(const void*, int) {}
