#include "processor/ObsidianoxProcessor.h"

ObsidianoxProcessor::ObsidianoxProcessor()
{
    constructionFinished();
}

ObsidianoxProcessor::~ObsidianoxProcessor()
{
    beginTeardown();
}

juce::AudioProcessorEditor* ObsidianoxProcessor::createProductEditor()
{
    return nullptr;
}

void ObsidianoxProcessor::prepareToProcess(double sampleRate, int maximumBlockSize)
{
    if (maximumBlockSize < minimumProcessedBlock)
        return;
    RackProcessor::prepareToProcess(sampleRate, maximumBlockSize);
}

void ObsidianoxProcessor::releaseProcessing()
{
    RackProcessor::releaseProcessing();
}

void ObsidianoxProcessor::processAudio(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (buffer.getNumSamples() < minimumProcessedBlock)
        return;
    RackProcessor::processAudio(buffer, midi);
}

void ObsidianoxProcessor::installFactoryPresets(const juce::File&) {}
