#pragma once

#include "concurrency/FlaggedAsyncUpdater.h"
#include "editor/rack/RackEditor.h"

#include <atomic>
#include <functional>

namespace cmn
{
// The control panel of every rack view: the view's photograph with the product's controls, the
// section lamps kept in step with the parameters that switch them, the seasonal decoration, and
// the window-scale menu on a context click. The rack editor builds a new one for every view.
class RackEditor::RackCtrlPanel
    : public PluginControlPanel
    , public juce::Slider::Listener
    , public juce::AudioProcessorParameter::Listener
    , public FlaggedAsyncUpdater
{
public:
    // Pixels kept above the panel (unscaled) for the view strip.
    static constexpr int stripHeight = 32;
    static constexpr int decorationSize = 40;

    // One section's switch and its lamp (either may be missing in a view).
    struct SectionLamp
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        ParamControlBase* lamp = nullptr;
    };

    RackCtrlPanel(RackEditor& editor, int viewMode, int backgroundResourceId, float scale);
    ~RackCtrlPanel() override;

    void paint(juce::Graphics& g) override;

    // PluginControlPanel: builds the controls once, lights the lamps, starts watching.
    void initialise() override;
    void onContextRequest() override;
    bool showsStatusBar() override { return true; }
    int getExtraHeight() override { return stripHeight; }

    // A knob turned: the whole photograph is repainted.
    void sliderValueChanged(juce::Slider*) override;
    void sliderDragStarted(juce::Slider*) override {}
    void sliderDragEnded(juce::Slider*) override {}

    // Any thread: only marks the lamps for the message thread.
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}
    void handleAsyncUpdate() override;

    // Adds a parameter to watch, once.
    void watchParameter(juce::AudioProcessorParameter* parameter);

    RackEditor& getRackEditor() const { return rackEditor; }
    int getViewMode() const { return viewMode; }
    // Calls that reached the panel, for tests of the registrations.
    int getParameterNotices() const { return parameterNotices.load(); }
    int getKnobNotices() const { return knobNotices; }

    juce::Array<juce::AudioProcessorParameter*> watchedParameters;

    SectionLamp gateLamp;
    SectionLamp overdriveLamp;
    SectionLamp boosterLamp;
    SectionLamp ampLamp;
    SectionLamp cabLamp;
    SectionLamp cabStereoLamp;
    SectionLamp cabPhase1Lamp;
    CabChannelDisabler* cabChannelDisabler = nullptr;
    CabDisplay* cabDisplay = nullptr;
    SectionLamp cabPhase2Lamp;
    SectionLamp chorusLamp;
    SectionLamp reverbLamp;

    std::function<void(RackCtrlPanel&)> controlBuilder;

private:
    RackEditor& rackEditor;
    const int viewMode;
    std::atomic<bool> updatePending { false };
    std::atomic<int> parameterNotices { 0 };
    int knobNotices = 0;
    juce::Array<juce::Slider*> watchedSliders;
    bool listening = false;
};

// The main panel of the rack views: the strip with the view buttons above the control panel.
class RackEditor::RackMainPanel : public PluginPanel
{
public:
    using PluginPanel::PluginPanel;
};
}
