#include "processor/RackProcessor.h"

#include "processor/EditorView.h"

#include <array>
#include <cmath>

#include "concurrency/PolledAsyncUpdater.h"

namespace cmn
{
namespace
{
constexpr int micKeys[] = { 7, 0, 15, 5 };
// The highest microphone key a cab set can hold.
constexpr int maxMicKey = 16;

enum class CabAction
{
    enabled,
    stereo,
    mic,
    position,
    distance,
    level,
    pan,
    lowCut,
    highCut,
    phase,
    delay,
    makeup
};

struct CabRoute
{
    const char* id;
    CabAction action;
    int mic;
};

const CabRoute cabRoutes[] = {
    { "cab_on", CabAction::enabled, 0 },
    { "cab_stereo", CabAction::stereo, 0 },
    { "cab_mic1", CabAction::mic, 0 },
    { "cab_mic2", CabAction::mic, 1 },
    { "cab_position1", CabAction::position, 0 },
    { "cab_position2", CabAction::position, 1 },
    { "cab_mic1_distance", CabAction::distance, 0 },
    { "cab_distance2", CabAction::distance, 1 },
    { "cab_level1", CabAction::level, 0 },
    { "cab_level2", CabAction::level, 1 },
    { "cab_pan1", CabAction::pan, 0 },
    { "cab_pan2", CabAction::pan, 1 },
    { "cab_lowcut1", CabAction::lowCut, 0 },
    { "cab_lowcut2", CabAction::lowCut, 1 },
    { "cab_hicut1", CabAction::highCut, 0 },
    { "cab_hicut2", CabAction::highCut, 1 },
    { "cab_phase1", CabAction::phase, 0 },
    { "cab_phase2", CabAction::phase, 1 },
    { "cab_delay1", CabAction::delay, 0 },
    { "cab_delay2", CabAction::delay, 1 },
    { "cab_makeup", CabAction::makeup, 0 },
};

constexpr std::size_t numCabRoutes = std::size(cabRoutes);

// Microphone, position, distance and stereo changes mix a new impulse response, which allocates.
bool mixesResponse(CabAction action) noexcept
{
    return action == CabAction::stereo || action == CabAction::mic || action == CabAction::position
           || action == CabAction::distance;
}
}

// Cabinet changes that would mix a response on a thread that must not allocate (the host's audio
// thread automating a microphone): the latest value of each waits here for the message thread.
class RackProcessor::CabinetMixRequests final : public obx::concurrency::PolledAsyncUpdater
{
public:
    explicit CabinetMixRequests(RackProcessor& ownerToUse) : owner(ownerToUse) {}

    // Any thread.
    void request(std::size_t routeIndex, float value) noexcept
    {
        values[routeIndex].store(value);
        pending[routeIndex].store(true);
        requestAsyncUpdate();
    }

    void handleAsyncUpdate() override
    {
        for (std::size_t i = 0; i < numCabRoutes; ++i)
            if (pending[i].exchange(false))
                owner.applyCabinetRoute(i, values[i].load());
    }

private:
    RackProcessor& owner;
    std::array<std::atomic<float>, numCabRoutes> values {};
    std::array<std::atomic<bool>, numCabRoutes> pending {};
};

RackProcessor::RackProcessor()
{
    // A rack product shows no spectrum: no analysers, no analyser threads.
    releaseAnalysers();

    loadStateHook = [this](juce::XmlElement& other) {
        // Host data reaches the rack editor: a mode it cannot show falls back to "Full rack".
        const auto mode
            = other.hasAttribute("editor_show_mode") ? other.getStringAttribute("editor_show_mode").getIntValue() : 0;
        showMode = juce::isPositiveAndBelow(mode, numShowModes) ? mode : 0;
    };
    saveStateHook = [this](juce::XmlElement& other) { other.setAttribute("editor_show_mode", showMode.load()); };

    inputModeValue = getParameterTree().getRawParameterValue("in_mode");

    ampStage = std::make_unique<nmdl::VelNAmpFilter>();
    ampStage->enabled.store(true);

    cabStage = std::make_shared<ircab::IrCabFilter>();
    cabStage->addListener(this);
    cabinetMixRequests = std::make_unique<CabinetMixRequests>(*this);
}

RackProcessor::~RackProcessor()
{
    beginTeardown();

    cabinetMixRequests.reset();
    if (cabStage != nullptr)
        cabStage->removeListener(this);
    cabStage.reset();
    ampStage.reset();
}

int RackProcessor::nearestInteger(float value) noexcept
{
    // The default rounding mode rounds halves to even.
    return std::isfinite(value) ? static_cast<int>(std::nearbyint(value)) : 0;
}

int RackProcessor::micIndexToId(int index) const
{
    return juce::isPositiveAndBelow(index, static_cast<int>(std::size(micKeys))) ? micKeys[index] : -1;
}

int RackProcessor::micIdToIndex(int micKey) const
{
    for (int index = 0; index < static_cast<int>(std::size(micKeys)); ++index)
        if (micKeys[index] == micKey)
            return index;
    return -1;
}

juce::AudioProcessorEditor* RackProcessor::createEditor()
{
    auto* editor = createProductEditor();
    if (editor == nullptr)
        return nullptr;

    auto width = getEditorWidth();
    auto height = getEditorHeight();
    if (width <= 0 || height <= 0)
    {
        width = defaultEditorWidth;
        height = defaultEditorHeight;
    }
    editor->setSize(width, height);
    // Building the view sizes the editor to its panels at the stored scale.
    if (auto* view = dynamic_cast<IEditorView*>(editor))
        view->initialiseView();
    return editor;
}

void RackProcessor::parameterChanged(const juce::String& parameterId, float newValue)
{
    routeParameter(parameterId, newValue, obx::concurrency::PolledAsyncUpdater::isKnownMessageThread());
}

void RackProcessor::routeParameter(const juce::String& parameterId, float newValue, bool mayMixHere)
{
    PluginProcessor::parameterChanged(parameterId, newValue);

    if (parameterId.startsWith("amp_"))
        routeAmplifierParameter(parameterId, newValue);
    else if (parameterId.startsWith("cab_"))
        routeCabinetParameter(parameterId, newValue, mayMixHere);
}

void RackProcessor::routeAmplifierParameter(const juce::String& parameterId, float value)
{
    if (parameterId == "amp_on")
    {
        ampOff.store(value < 0.5f);
        return;
    }

    auto* amp = ampStage.get();
    if (amp == nullptr)
        return;

    // The knobs run 0 to 10; the stage takes positions 0 to 1.
    const auto position = juce::jlimit(0.0f, 1.0f, value / 10.0f);
    if (parameterId == "amp_gain")
        amp->setGain(position);
    else if (parameterId == "amp_bass")
        amp->toneControls.setBand(0, position);
    else if (parameterId == "amp_middle")
        amp->toneControls.setBand(1, position);
    else if (parameterId == "amp_treble")
        amp->toneControls.setBand(2, position);
    else if (parameterId == "amp_presence")
        amp->setPresence(position);
    else if (parameterId == "amp_master")
        amp->setMaster(position);
    else if (parameterId == "amp_level")
        amp->setLevelDb(value);
}

void RackProcessor::routeCabinetParameter(const juce::String& parameterId, float value, bool mayMixHere)
{
    for (std::size_t i = 0; i < numCabRoutes; ++i)
    {
        if (parameterId != cabRoutes[i].id)
            continue;

        if (! mayMixHere && mixesResponse(cabRoutes[i].action) && cabinetMixRequests != nullptr)
            cabinetMixRequests->request(i, value);
        else
            applyCabinetRoute(i, value);
        return;
    }
}

void RackProcessor::applyCabinetRoute(std::size_t routeIndex, float value)
{
    auto* cab = cabStage.get();
    if (cab == nullptr || routeIndex >= numCabRoutes)
        return;

    const auto& route = cabRoutes[routeIndex];
    const auto mic = route.mic;
    const auto whole = nearestInteger(value);
    switch (route.action)
    {
        case CabAction::enabled: cab->setEnabled(value); break;
        case CabAction::stereo: cab->setStereo(value); break;
        case CabAction::mic:
        {
            const auto key = micIndexToId(whole);
            if (key >= 0 && key <= maxMicKey)
                cab->setMic(mic, key, this);
            break;
        }
        case CabAction::position: cab->setPosition(mic, whole, this); break;
        case CabAction::distance: cab->setDistance(mic, whole, this); break;
        case CabAction::level: cab->setLevel(mic, whole); break;
        case CabAction::pan: cab->setPan(mic, whole); break;
        case CabAction::lowCut: cab->setLowCut(mic, value); break;
        case CabAction::highCut: cab->setHighCut(mic, value); break;
        case CabAction::phase: cab->setPhaseInvert(mic, value); break;
        case CabAction::delay: cab->setDelay(mic, whole); break;
        case CabAction::makeup: cab->setMakeup(value); break;
    }
}

void RackProcessor::micChanged(ircab::IrCabFilter& stage, int mic, int key)
{
    if (&stage != cabStage.get() || ! juce::isPositiveAndBelow(mic, 2))
        return;

    const auto* parameterId = mic == 0 ? "cab_mic1" : "cab_mic2";
    auto* choice = dynamic_cast<juce::AudioParameterChoice*>(getParameterTree().getParameter(parameterId));
    if (choice == nullptr)
        return;

    // A key without a choice leaves the parameter alone.
    const auto index = micIdToIndex(key);
    const auto numChoices = choice->choices.size();
    if (index < 0 || index >= numChoices || numChoices < 2)
        return;
    writeBack(parameterId, static_cast<float>(index) / static_cast<float>(numChoices - 1));
}

void RackProcessor::distanceChanged(ircab::IrCabFilter& stage, int mic, int distance)
{
    if (&stage != cabStage.get() || ! juce::isPositiveAndBelow(mic, 2))
        return;

    const auto* parameterId = mic == 0 ? "cab_mic1_distance" : "cab_distance2";
    if (auto* parameter = getParameterTree().getParameter(parameterId))
        writeBack(parameterId, juce::jlimit(0.0f, 1.0f, parameter->convertTo0to1(static_cast<float>(distance))));
}

void RackProcessor::positionChanged(ircab::IrCabFilter& stage, int mic, int position)
{
    if (&stage != cabStage.get() || ! juce::isPositiveAndBelow(mic, 2))
        return;

    const auto* parameterId = mic == 0 ? "cab_position1" : "cab_position2";
    if (auto* parameter = getParameterTree().getParameter(parameterId))
        writeBack(parameterId, juce::jlimit(0.0f, 1.0f, parameter->convertTo0to1(static_cast<float>(position))));
}

void RackProcessor::writeBack(const juce::String& parameterId, float normalisedValue)
{
    auto* parameter = getParameterTree().getParameter(parameterId);
    if (parameter == nullptr)
        return;

    // The change comes back through parameterChanged, where the stage already holds the value.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(normalisedValue);
    parameter->endChangeGesture();
}

void RackProcessor::prepareToProcess(double sampleRate, int maximumBlockSize)
{
    if (ampStage != nullptr)
        ampStage->prepare(sampleRate, maximumBlockSize);
    if (cabStage != nullptr)
        cabStage->prepare(sampleRate, maximumBlockSize);
}

void RackProcessor::releaseProcessing()
{
    if (cabStage != nullptr)
        cabStage->reset();
}

void RackProcessor::processAudio(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (ampStage != nullptr && ! ampOff.load(std::memory_order_relaxed) && buffer.getNumChannels() > 0
        && buffer.getNumSamples() > 0)
        runAmplifier(buffer);

    // Also with the amplifier off: the channels then reach the cabinet as they are.
    if (cabStage != nullptr)
    {
        juce::dsp::AudioBlock<float> block(buffer);
        cabStage->process(block, block);
    }
}

void RackProcessor::runAmplifier(juce::AudioBuffer<float>& buffer)
{
    // The amplifier is mono: it plays channel 0. In "Stereo" input mode that channel is halved
    // first (the other channel does not reach the amplifier); a one-channel block is not.
    const auto stereoInput = nearestInteger(inputModeValue->load(std::memory_order_relaxed)) == 0;
    const int numSamples = buffer.getNumSamples();
    const int divisor = juce::jmin(stereoInput ? 2 : 1, buffer.getNumChannels());
    auto& amp = *ampStage;
    auto* mono = buffer.getWritePointer(0);
    if (divisor > 1 && amp.enabled.load(std::memory_order_relaxed))
        juce::FloatVectorOperations::multiply(mono, 1.0f / static_cast<float>(divisor), numSamples);

    amp.process(mono, mono, numSamples);

    for (int channel = 1; channel < buffer.getNumChannels(); ++channel)
        buffer.copyFrom(channel, 0, buffer, 0, 0, numSamples);

    // Anything but exactly 1, NaN included, is applied.
    if (! (amp.outputGain == 1.0f))
        buffer.applyGain(amp.outputGain);
}
}
