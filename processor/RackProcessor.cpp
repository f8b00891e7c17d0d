/*
 * Connects the host parameters to an amplifier stage and a cabinet stage and runs audio through
 * them in that order. A parameter change is looked up by id in a route table, whose entry calls
 * the matching stage setter; cabinet changes that would mix a new impulse response are handed to
 * the message thread when they arrive elsewhere. In the other direction, the cabinet reports
 * microphone, position and distance changes, and these are written back to the parameters. The
 * stages and the waiting changes use the processor's mailbox, so creation and teardown follow a
 * strict order.
 */
#include "processor/RackProcessor.h"

#include <vector>
#include <cmath>

#include "concurrency/MessageThreadMailbox.h"

namespace cmn
{
namespace
{
// Indexed by the microphone choice: choice 2 selects key 15, and key 5 leads back to choice 3.
// Zero is a valid key, so a missing one is expressed as -1.
constexpr int micKeys[] = { 7, 0, 15, 5 };
// The highest microphone key a cab set can hold.
constexpr int maxMicKey = 16;

// The knobs run 0 to 10; the amplifier stage takes positions 0 to 1.
float knobPosition(float value) noexcept
{
    // A knob at 5 gives 0.5, and a value beyond the knob's travel, such as 12, stops at 1.
    return juce::jlimit(0.0f, 1.0f, value / 10.0f);
}
}

// Every "amp_" and "cab_" parameter and what it sets. Microphone, position, distance and stereo
// changes mix a new impulse response, which allocates.
const RackProcessor::ParameterRoute RackProcessor::parameterRoutes[] = {
    { "amp_on", [](RackProcessor& r, float v) { r.ampOff.store(v < 0.5f); } },
    { "amp_gain", [](RackProcessor& r, float v) { r.withAmp([v](auto& amp) { amp.setGain(knobPosition(v)); }); } },
    { "amp_bass", [](RackProcessor& r,
                      float v) { r.withAmp([v](auto& amp) { amp.toneControls.setBand(0, knobPosition(v)); }); } },
    { "amp_middle", [](RackProcessor& r,
                        float v) { r.withAmp([v](auto& amp) { amp.toneControls.setBand(1, knobPosition(v)); }); } },
    { "amp_treble", [](RackProcessor& r,
                        float v) { r.withAmp([v](auto& amp) { amp.toneControls.setBand(2, knobPosition(v)); }); } },
    { "amp_presence",
        [](RackProcessor& r, float v) { r.withAmp([v](auto& amp) { amp.setPresence(knobPosition(v)); }); } },
    { "amp_master", [](RackProcessor& r, float v) { r.withAmp([v](auto& amp) { amp.setMaster(knobPosition(v)); }); } },
    { "amp_level", [](RackProcessor& r, float v) { r.withAmp([v](auto& amp) { amp.setLevelDb(v); }); } },

    { "cab_on", [](RackProcessor& r, float v) { r.withCab([v](auto& cab) { cab.setEnabled(v); }); } },
    { "cab_stereo", [](RackProcessor& r, float v) { r.withCab([v](auto& cab) { cab.setStereo(v); }); }, true },
    { "cab_mic1", [](RackProcessor& r, float v) { r.setCabinetMic(0, v); }, true },
    { "cab_mic2", [](RackProcessor& r, float v) { r.setCabinetMic(1, v); }, true },
    { "cab_position1",
        [](RackProcessor& r, float v) { r.withCab([&](auto& cab) { cab.setPosition(0, nearestInteger(v), &r); }); },
        true },
    { "cab_position2",
        [](RackProcessor& r, float v) { r.withCab([&](auto& cab) { cab.setPosition(1, nearestInteger(v), &r); }); },
        true },
    { "cab_mic1_distance",
        [](RackProcessor& r, float v) { r.withCab([&](auto& cab) { cab.setDistance(0, nearestInteger(v), &r); }); },
        true },
    { "cab_distance2",
        [](RackProcessor& r, float v) { r.withCab([&](auto& cab) { cab.setDistance(1, nearestInteger(v), &r); }); },
        true },
    { "cab_level1",
        [](RackProcessor& r, float v) { r.withCab([v](auto& cab) { cab.setLevel(0, nearestInteger(v)); }); } },
    { "cab_level2",
        [](RackProcessor& r, float v) { r.withCab([v](auto& cab) { cab.setLevel(1, nearestInteger(v)); }); } },
    { "cab_pan1", [](RackProcessor& r, float v) { r.withCab([v](auto& cab) { cab.setPan(0, nearestInteger(v)); }); } },
    { "cab_pan2", [](RackProcessor& r, float v) { r.withCab([v](auto& cab) { cab.setPan(1, nearestInteger(v)); }); } },
    { "cab_lowcut1", [](RackProcessor& r, float v) { r.withCab([v](auto& cab) { cab.setLowCut(0, v); }); } },
    { "cab_lowcut2", [](RackProcessor& r, float v) { r.withCab([v](auto& cab) { cab.setLowCut(1, v); }); } },
    { "cab_hicut1", [](RackProcessor& r, float v) { r.withCab([v](auto& cab) { cab.setHighCut(0, v); }); } },
    { "cab_hicut2", [](RackProcessor& r, float v) { r.withCab([v](auto& cab) { cab.setHighCut(1, v); }); } },
    { "cab_phase1", [](RackProcessor& r, float v) { r.withCab([v](auto& cab) { cab.setPhaseInvert(0, v); }); } },
    { "cab_phase2", [](RackProcessor& r, float v) { r.withCab([v](auto& cab) { cab.setPhaseInvert(1, v); }); } },
    { "cab_delay1",
        [](RackProcessor& r, float v) { r.withCab([v](auto& cab) { cab.setDelay(0, nearestInteger(v)); }); } },
    { "cab_delay2",
        [](RackProcessor& r, float v) { r.withCab([v](auto& cab) { cab.setDelay(1, nearestInteger(v)); }); } },
    { "cab_makeup", [](RackProcessor& r, float v) { r.withCab([v](auto& cab) { cab.setMakeup(v); }); } },
};

// Defined after the table because its length is known only from the initialiser above.
const std::size_t RackProcessor::numParameterRoutes = std::size(RackProcessor::parameterRoutes);

// Cabinet changes that would mix a response on a thread that must not allocate (the host's audio
// thread automating a microphone): the latest value of each waits here for the message thread.
class RackProcessor::CabinetMixRequests final
{
public:
    // The vectors get their full size at once, since atomics cannot be moved when a vector grows.
    // The flags start out false, so nothing is applied before the first request.
    explicit CabinetMixRequests(RackProcessor& ownerToUse)
        : owner(ownerToUse)
        , values(numParameterRoutes)
        , pending(numParameterRoutes)
        , delivery(owner.getMailbox(), [this] { applyWaitingChanges(); })
    {}

    // Any thread.
    void request(std::size_t routeIndex, float value) noexcept
    {
        // The value is stored before the flag, so whoever sees the flag also finds this value or a
        // newer one. Requests for one route that arrive before delivery collapse: after 10, 12 and
        // 15, only 15 is applied.
        values[routeIndex].store(value);
        pending[routeIndex].store(true);
        delivery.post();
    }

private:
    void applyWaitingChanges()
    {
        // The flag is cleared before the value is read. A request that comes in between sets it
        // again and posts again, so the newest value may be applied twice but is not lost. Waiting
        // changes are applied in table order, not in the order they were requested.
        for (std::size_t i = 0; i < numParameterRoutes; ++i)
            if (pending[i].exchange(false))
                parameterRoutes[i].apply(owner, values[i].load());
    }

    RackProcessor& owner;
    // Both vectors are indexed like parameterRoutes. They cover every route, although
    // routeParameter posts only those that mix a response.
    std::vector<std::atomic<float>> values;
    std::vector<std::atomic<bool>> pending;
    obx::concurrency::MessageThreadMailbox::Slot delivery; // last: gone before what it uses
};

RackProcessor::RackProcessor()
{
    // A rack product shows no spectrum: no analysers, no analyser threads.
    releaseAnalysers();

    // The base class calls this at the end of restoring the other settings. An absent mode, or
    // text that is no number, gives 0.
    loadStateHook = [this](juce::XmlElement& other) {
        // Host data reaches the rack editor: a mode it cannot show falls back to "Full rack".
        const auto mode
            = other.hasAttribute("editor_show_mode") ? other.getStringAttribute("editor_show_mode").getIntValue() : 0;
        showMode = juce::isPositiveAndBelow(mode, numShowModes) ? mode : 0;
    };
    saveStateHook = [this](juce::XmlElement& other) { other.setAttribute("editor_show_mode", showMode.load()); };

    // Looked up once, so that the audio callback reads an atomic instead of searching the tree by
    // name.
    inputModeValue = getParameterTree().getRawParameterValue("in_mode");

    // The stages leave their message-thread work in this processor's mailbox.
    ampStage = std::make_unique<nmdl::VelNAmpFilter>(getMailbox());
    ampStage->enabled.store(true);

    cabStage = std::make_shared<ircab::IrCabFilter>(getMailbox());
    cabStage->addListener(this);
    // Created last, when the cabinet stage its deliveries act on exists. Until then routeParameter
    // finds a null pointer and applies changes directly.
    cabinetMixRequests = std::make_unique<CabinetMixRequests>(*this);
}

RackProcessor::~RackProcessor()
{
    // Every rack processor is a product's, whose destructor begins the teardown.
    jassert(isTearingDown());
    beginTeardown();

    // The waiting changes go first, so no delivery can reach a stage that is being taken down.
    cabinetMixRequests.reset();
    // The stage is held by a shared pointer and may outlive the reset below if another owner
    // remains. Removing the listener first keeps it from calling into a destroyed processor.
    if (cabStage != nullptr)
        cabStage->removeListener(this);
    cabStage.reset();
    ampStage.reset();
}

// For example, 2.5 gives 2 and 3.5 gives 4. NaN and the infinities give 0, because converting them
// to int is undefined.
int RackProcessor::nearestInteger(float value) noexcept
{
    // The default rounding mode rounds halves to even.
    return std::isfinite(value) ? static_cast<int>(std::nearbyint(value)) : 0;
}

// An index outside the key list gives -1, which setCabinetMic takes as "change nothing".
int RackProcessor::micIndexToId(int index) const
{
    return juce::isPositiveAndBelow(index, static_cast<int>(std::size(micKeys))) ? micKeys[index] : -1;
}

// The reverse of micIndexToId. A cabinet may hold a key that no choice offers, and that gives -1.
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
    // A size counts only as a pair: if either side is not positive, both defaults are used. A
    // restore without a usable stored size leaves -1 for both.
    if (width <= 0 || height <= 0)
    {
        width = defaultEditorWidth;
        height = defaultEditorHeight;
    }
    editor->setSize(width, height);
    return editor;
}

void RackProcessor::parameterChanged(const juce::String& parameterId, float newValue)
{
    // The calling thread decides whether a response may be mixed right here. Automation can arrive
    // on the audio thread, where the allocation is not allowed.
    routeParameter(parameterId, newValue, obx::concurrency::MessageThreadMailbox::isKnownMessageThread());
}

void RackProcessor::routeParameter(const juce::String& parameterId, float newValue, bool mayMixHere)
{
    // The base class handles the change first, for every parameter. An id without a route, such as
    // "amp_red", gets nothing beyond that.
    PluginProcessor::parameterChanged(parameterId, newValue);

    for (std::size_t i = 0; i < numParameterRoutes; ++i)
    {
        const auto& route = parameterRoutes[i];
        if (parameterId != route.id)
            continue;

        // Only routes that mix a response are deferred. The others are applied at once on
        // whichever thread called, so their setters must cope with the audio thread.
        if (! mayMixHere && route.mixesResponse && cabinetMixRequests != nullptr)
            cabinetMixRequests->request(i, newValue);
        else
            route.apply(*this, newValue);
        return;
    }
}

void RackProcessor::setCabinetMic(int mic, float choice)
{
    // The choice arrives as its plain index: 1.0 becomes index 1 and then key 0. An invalid choice
    // leaves the current microphone in place.
    const auto key = micIndexToId(nearestInteger(choice));
    if (key >= 0 && key <= maxMicKey)
        withCab([&](auto& cab) { cab.setMic(mic, key, this); });
}

void RackProcessor::micChanged(ircab::IrCabFilter& stage, int mic, int key)
{
    // Reports from any stage but the current one are ignored, as are microphones other than 0 and
    // 1, the only two that have parameters.
    if (&stage != cabStage.get() || ! juce::isPositiveAndBelow(mic, 2))
        return;

    const auto* parameterId = mic == 0 ? "cab_mic1" : "cab_mic2";
    auto* choice = dynamic_cast<juce::AudioParameterChoice*>(getParameterTree().getParameter(parameterId));
    if (choice == nullptr)
        return;

    // A key without a choice leaves the parameter alone.
    const auto index = micIdToIndex(key);
    const auto numChoices = choice->choices.size();
    // At least two choices are needed, because the normalised value below divides by their number
    // less one. With four choices, index 2 becomes 2 / 3.
    if (index < 0 || index >= numChoices || numChoices < 2)
        return;
    writeBack(parameterId, static_cast<float>(index) / static_cast<float>(numChoices - 1));
}

void RackProcessor::distanceChanged(ircab::IrCabFilter& stage, int mic, int distance)
{
    if (&stage != cabStage.get() || ! juce::isPositiveAndBelow(mic, 2))
        return;

    const auto* parameterId = mic == 0 ? "cab_mic1_distance" : "cab_distance2";
    // The stage reports plain units and writeBack takes normalised ones: on the 0 to 100 range, a
    // distance of 15 becomes 0.15. The clamp catches a distance outside the parameter's range.
    if (auto* parameter = getParameterTree().getParameter(parameterId))
        writeBack(parameterId, juce::jlimit(0.0f, 1.0f, parameter->convertTo0to1(static_cast<float>(distance))));
}

void RackProcessor::positionChanged(ircab::IrCabFilter& stage, int mic, int position)
{
    if (&stage != cabStage.get() || ! juce::isPositiveAndBelow(mic, 2))
        return;

    // Works like distanceChanged, except that both position ids follow the same pattern.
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
    // The surrounding gesture calls tell the host that this is one complete edit, which lets it
    // record the change as automation.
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
    // The buffer must have a channel and samples, since runAmplifier takes channel 0 without
    // checking. Relaxed order is enough because the flag guards no other data.
    if (ampStage != nullptr && ! ampOff.load(std::memory_order_relaxed) && buffer.getNumChannels() > 0
        && buffer.getNumSamples() > 0)
        runAmplifier(buffer);

    // Also with the amplifier off: the channels then reach the cabinet as they are.
    if (cabStage != nullptr)
    {
        // The block refers to the buffer's memory without copying it. Passed as both input and
        // output, it makes the cabinet work in place.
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
    // Stereo mode with two or more channels gives 2, so channel 0 is scaled by 0.5. A one-channel
    // block gives min(2, 1) = 1, as does any other input mode, and the level stays as it is.
    const int divisor = juce::jmin(stereoInput ? 2 : 1, buffer.getNumChannels());
    auto& amp = *ampStage;
    auto* mono = buffer.getWritePointer(0);
    // The halving is tied to the stage being enabled, so a disabled amplifier receives channel 0
    // at its original level.
    if (divisor > 1 && amp.enabled.load(std::memory_order_relaxed))
        juce::FloatVectorOperations::multiply(mono, 1.0f / static_cast<float>(divisor), numSamples);

    amp.process(mono, mono, numSamples);

    // The mono result replaces the other channels' input, so the cabinet gets the same signal on
    // every channel. The output gain follows the copy and therefore reaches them all.
    for (int channel = 1; channel < buffer.getNumChannels(); ++channel)
        buffer.copyFrom(channel, 0, buffer, 0, 0, numSamples);

    // Anything but exactly 1, NaN included, is applied.
    if (! (amp.outputGain == 1.0f))
        buffer.applyGain(amp.outputGain);
}
}
