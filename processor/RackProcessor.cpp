#include "processor/RackProcessor.h"

namespace cmn
{
namespace
{
constexpr int micKeys[] = { 7, 0, 15, 5 };
}

RackProcessor::RackProcessor()
{
    // A rack product shows no spectrum: no analysers, no analyser threads.
    releaseAnalysers();

    loadStateHook = [this](juce::XmlElement& other) {
        // Host data reaches the rack editor: a mode it cannot show falls back to "Full rack".
        const auto mode = other.hasAttribute("editor_show_mode") ? other.getStringAttribute("editor_show_mode").getIntValue() : 0;
        showMode = juce::isPositiveAndBelow(mode, numShowModes) ? mode : 0;
    };
    saveStateHook = [this](juce::XmlElement& other) { other.setAttribute("editor_show_mode", showMode.load()); };
}

RackProcessor::~RackProcessor()
{
    beginTeardown();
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
    return editor;
}

void RackProcessor::parameterChanged(const juce::String& parameterId, float newValue)
{
    PluginProcessor::parameterChanged(parameterId, newValue);

    if (parameterId.startsWith("amp_"))
        routeAmplifierParameter(parameterId, newValue);
    else if (parameterId.startsWith("cab_"))
        routeCabinetParameter(parameterId, newValue);
}

void RackProcessor::routeAmplifierParameter(const juce::String& parameterId, float value)
{
    if (parameterId == "amp_on")
        ampOff.store(value < 0.5f);
}

void RackProcessor::routeCabinetParameter(const juce::String&, float) {}

void RackProcessor::prepareToProcess(double, int) {}

void RackProcessor::releaseProcessing() {}

void RackProcessor::processAudio(juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
}
