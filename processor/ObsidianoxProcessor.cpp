#include "processor/ObsidianoxProcessor.h"

#include <cmath>

#include "processor/FactoryPresets.h"
#include "processor/ProductParameters.h"
#include "state/BinaryResources.h"

const float ObsidianoxProcessor::cabinetOutputTrim = std::pow(10.0f, -3.0f / 20.0f);

ObsidianoxProcessor::ObsidianoxProcessor()
{
    // A cab set that does not load leaves the cabinet without responses; it then passes the
    // signal on unconvolved.
    if (auto* cab = getCabStage())
        cab->loadCabSet(productResourceData(cabSetResourceId), productResourceStoredSize(cabSetResourceId),
                        productResourceSize(cabSetResourceId));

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
    // Every block passes through until all stages are set up again for the new rate and size:
    // a maximum below the processed minimum sets nothing up, and no block may then reach a stage
    // that was prepared for another rate, or never.
    stagesPrepared.store(false);
    if (maximumBlockSize < minimumProcessedBlock)
        return;

    RackProcessor::prepareToProcess(sampleRate, maximumBlockSize);
    noiseGate.reset();
    overdrive.prepare(sampleRate, maximumBlockSize);
    booster.prepare(sampleRate);

    if (auto* cab = getCabStage())
        cab->setOutputTrim(cabinetOutputTrim);
    effects.prepare(sampleRate, maximumBlockSize);

    // The stages take every setting again, through the same path as a host change.
    auto& tree = getParameterTree();
    for (const auto& id : productParameterIds())
    {
        auto* parameter = tree.getParameter(id);
        if (parameter == nullptr)
            continue;
        const auto normalised = juce::jlimit(0.0f, 1.0f, parameter->getValue());
        ObsidianoxProcessor::parameterChanged(id, parameter->convertFrom0to1(normalised));
    }

    stagesPrepared.store(true);
}

void ObsidianoxProcessor::releaseProcessing()
{
    RackProcessor::releaseProcessing();
}

void ObsidianoxProcessor::processAudio(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();
    if (numSamples < minimumProcessedBlock || ! stagesPrepared.load(std::memory_order_relaxed))
        return;
    if (buffer.getNumChannels() < 1)
        return;

    float* pair[2] = { buffer.getWritePointer(0), buffer.getNumChannels() > 1 ? buffer.getWritePointer(1) : nullptr };

    if (noiseGate.isEnabled())
        noiseGate.process(pair, pair, numSamples);
    // Called whatever "odrv_on" says: switched off it passes the signal through itself.
    overdrive.process(pair, pair, numSamples);
    booster.process(buffer);

    RackProcessor::processAudio(buffer, midi);
    effects.process(pair, numSamples, midi);
}

void ObsidianoxProcessor::parameterChanged(const juce::String& parameterId, float newValue)
{
    applyProductParameter(parameterId, newValue);
    RackProcessor::parameterChanged(parameterId, newValue);
}

bool ObsidianoxProcessor::applyProductParameter(const juce::String& id, float v)
{
    // Knobs run 0 to 10; the stages take their own units.
    const auto knob = 10.0f * v;
    if (id == "ngate_on")
        noiseGate.setEnabled(v > 0.5f);
    else if (id == "ngate_sens")
        noiseGate.setSensitivity(juce::jlimit(0.0f, 1.0f, static_cast<float>(nearestInteger(knob)) / 100.0f));
    else if (id == "odrv_on")
        overdrive.setEnabled(v > 0.5f);
    else if (id == "odrv_drive")
        overdrive.setDrive(knob / 100.0f);
    else if (id == "odrv_tone")
        overdrive.setToneHz(knob * 900.0f / 100.0f + 100.0f);
    else if (id == "odrv_level")
        overdrive.setLevelDb(knob * 24.0f / 100.0f - 20.0f);
    else if (id == "boost_on")
        booster.setEnabled(v > 0.5f);
    else if (id == "boost_level")
        booster.setLevel(knob / 100.0f);
    else
        return effects.setParameter(id, v);
    return true;
}

void ObsidianoxProcessor::installFactoryPresets(const juce::File& presetFolder)
{
    ::installFactoryPresets(presetFolder);
}
