#include "processor/ObsidianoxProcessor.h"

#include <cmath>

#include "concurrency/MessageThreadMailbox.h"
#include "processor/FactoryPresets.h"
#include "processor/ProductParameters.h"
#include "state/BinaryResources.h"

const float ObsidianoxProcessor::cabinetOutputTrim = std::pow(10.0f, -3.0f / 20.0f);

namespace
{
// Knobs run 0 to 10, switches 0 or 1; the effects take knobs as 0 to 1 over each engine row.
bool isOn(float value) noexcept
{
    return value > 0.5f;
}

float knobFraction(float value) noexcept
{
    return value / 10.0f;
}
}

// Every product parameter but "amp_red" and what it sets, in the stages' own units.
const ObsidianoxProcessor::ProductRoute ObsidianoxProcessor::productRoutes[] = {
    { "ngate_on", [](ObsidianoxProcessor& p, float v) { p.noiseGate.setEnabled(isOn(v)); } },
    { "ngate_sens",
        [](ObsidianoxProcessor& p, float v) {
            p.noiseGate.setSensitivity(
                juce::jlimit(0.0f, 1.0f, static_cast<float>(nearestInteger(10.0f * v)) / 100.0f));
        } },
    { "odrv_on", [](ObsidianoxProcessor& p, float v) { p.overdrive.setEnabled(isOn(v)); } },
    { "odrv_drive", [](ObsidianoxProcessor& p, float v) { p.overdrive.setDrive(10.0f * v / 100.0f); } },
    { "odrv_tone",
        [](ObsidianoxProcessor& p, float v) { p.overdrive.setToneHz(10.0f * v * 900.0f / 100.0f + 100.0f); } },
    { "odrv_level",
        [](ObsidianoxProcessor& p, float v) { p.overdrive.setLevelDb(10.0f * v * 24.0f / 100.0f - 20.0f); } },
    { "boost_on", [](ObsidianoxProcessor& p, float v) { p.booster.setEnabled(isOn(v)); } },
    { "boost_level", [](ObsidianoxProcessor& p, float v) { p.booster.setLevel(10.0f * v / 100.0f); } },
    { "chorus_on", [](ObsidianoxProcessor& p, float v) { p.getChorus().enabled.store(isOn(v)); } },
    { "chorus_speed", [](ObsidianoxProcessor& p, float v) { p.getChorus().setNormalised(0, knobFraction(v)); } },
    { "chorus_depth", [](ObsidianoxProcessor& p, float v) { p.getChorus().setNormalised(1, knobFraction(v)); } },
    { "chorus_center", [](ObsidianoxProcessor& p, float v) { p.getChorus().setNormalised(2, knobFraction(v)); } },
    { "chorus_drywet", [](ObsidianoxProcessor& p, float v) { p.getChorus().setNormalised(3, knobFraction(v)); } },
    { "reverb_on", [](ObsidianoxProcessor& p, float v) { p.getReverb().enabled.store(isOn(v)); } },
    { "reverb_hall", [](ObsidianoxProcessor& p, float v) { p.getReverb().setHallActive(! (v < 0.5f)); } },
    { "reverb_time", [](ObsidianoxProcessor& p, float v) { p.getReverb().setNormalised(1, knobFraction(v)); } },
    { "reverb_low_damp", [](ObsidianoxProcessor& p, float v) { p.getReverb().setNormalised(2, knobFraction(v)); } },
    { "reverb_hi_damp", [](ObsidianoxProcessor& p, float v) { p.getReverb().setNormalised(3, knobFraction(v)); } },
    { "reverb_pre_delay", [](ObsidianoxProcessor& p, float v) { p.getReverb().setNormalised(4, knobFraction(v)); } },
    { "reverb_drywet", [](ObsidianoxProcessor& p, float v) { p.getReverb().setNormalised(5, knobFraction(v)); } },
};

// A model load asked for on a thread that must not do it (the host's audio thread automating
// "amp_red"): inflating the data allocates and may wait for the amplifier's lock, so it runs
// on the message thread, or in the next prepare if that comes first.
class ObsidianoxProcessor::ModelRequest final
{
public:
    explicit ModelRequest(ObsidianoxProcessor& owner)
        : delivery(owner.getMailbox(), [this, &owner] {
            if (take())
                owner.loadLatestModelChoice();
        })
    {}

    // Any thread.
    void request() noexcept
    {
        pending.store(true);
        delivery.post();
    }

    // Whether a request was waiting; it is then no longer waiting.
    bool take() noexcept { return pending.exchange(false); }

private:
    std::atomic<bool> pending { false };
    obx::concurrency::MessageThreadMailbox::Slot delivery;
};

ObsidianoxProcessor::ObsidianoxProcessor() : modelRequest(std::make_unique<ModelRequest>(*this))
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

    if (auto* amp = getAmpStage())
    {
        amp->parallelRender.store(true);
        amp->toneControls.setStackType(toneStackType);
        amp->toneStackOn.store(true);
    }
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
        handleParameter(id, parameter->convertFrom0to1(normalised), true);
    }
    // A model change the audio thread left for the message thread is made here if still waiting.
    if (modelRequest->take())
        loadLatestModelChoice();

    stagesPrepared.store(true);
}

void ObsidianoxProcessor::releaseProcessing()
{
    RackProcessor::releaseProcessing();
}

void ObsidianoxProcessor::processAudio(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The rule for short blocks looks at the host's block: the slices of a long one are all
    // processed, or the host would hear a dry tail after every announced length.
    const int numSamples = buffer.getNumSamples();
    if (hostBlockLengthOf(buffer) < minimumProcessedBlock || ! stagesPrepared.load(std::memory_order_relaxed))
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
    handleParameter(parameterId, newValue, obx::concurrency::MessageThreadMailbox::isKnownMessageThread());
}

void ObsidianoxProcessor::handleParameter(const juce::String& parameterId, float value, bool mayAllocateHere)
{
    // "amp_red" is the product's alone: it is neither routed nor marked for the message thread.
    if (parameterId == "amp_red" && getAmpStage() != nullptr)
    {
        const int choice = value > 0.5f ? 1 : 0;
        if (lastModelChoice.exchange(choice) == choice)
            return;
        if (mayAllocateHere)
        {
            // Whatever the audio thread left waiting is older than this.
            modelRequest->take();
            loadLatestModelChoice();
        }
        else
        {
            modelRequest->request();
        }
        return;
    }

    applyProductParameter(parameterId, value);
    routeParameter(parameterId, value, mayAllocateHere);
}

void ObsidianoxProcessor::loadLatestModelChoice() noexcept
{
    // One load at a time, each of the choice current when it starts: when two threads change
    // "amp_red" at once, the model that plays is the one last chosen.
    const juce::ScopedLock guard(modelLoadLock);
    const auto choice = lastModelChoice.load();
    if (choice < 0)
        return;
    try
    {
        loadAmplifierModel(choice == 1 ? redModelResourceId : normalModelResourceId, modelGainDb);
    }
    catch (...)
    {
        // The host's thread never sees it. Unless a newer choice came in meanwhile, the choice
        // counts as not made, so the next change or prepare asks for it again.
        auto expected = choice;
        lastModelChoice.compare_exchange_strong(expected, -1);
    }
}

void ObsidianoxProcessor::loadAmplifierModel(int resourceId, float gainDb)
{
    if (auto* amp = getAmpStage())
        amp->setModelData(gainDb, productResourceData(resourceId), productResourceStoredSize(resourceId),
            productResourceSize(resourceId));
}

bool ObsidianoxProcessor::applyProductParameter(const juce::String& parameterId, float value)
{
    for (const auto& route : productRoutes)
        if (parameterId == route.id)
        {
            route.apply(*this, value);
            return true;
        }
    return false;
}

void ObsidianoxProcessor::installFactoryPresets(const juce::File& presetFolder)
{
    ::installFactoryPresets(presetFolder);
}
