#pragma once

#include "editor/framework/PluginEditor.h"
#include "look/FrameworkButtons.h"

#include <array>
#include <vector>

namespace cmn
{
class ParamControlBase;
class RackProcessor;

// The editor base of rack products: one of four views of the photographed rack ("Full rack",
// "Amp", "Cab", "Stomps") in a control panel under a strip of view buttons and the window-scale
// button, and the rules that light the sections' lamps. The view lives in the rack processor,
// so it survives closing the editor and travels with the plug-in state. The product fills each
// view through its four panel builders.
class RackEditor : public PluginEditor
{
public:
    class RackCtrlPanel;
    class RackMainPanel;
    class CabDisplay;
    class CabChannelDisabler;

    static constexpr int numViewModes = 4;
    static constexpr int defaultWidth = 960, defaultHeight = 1086;
    static constexpr int viewButtonHeight = 24;
    static constexpr int windowScaleButtonWidth = 48;
    // The photographs are shown at half their size before the view scale applies.
    static constexpr float photographScale = 0.5f;
    static constexpr int backgroundIds[numViewModes] = { 52, 47, 50, 51 };
    static const char* const viewNames[numViewModes];

    struct WindowScale
    {
        const char* name;
        float scale;
    };
    static constexpr std::array<WindowScale, 3> windowScales { { { "Monitor Default", 1.0f }, { "Large", 1.25f },
        { "Very Large", 1.5f } } };

    explicit RackEditor(PluginProcessor& processor);
    ~RackEditor() override;

    juce::Point<int> getDefaultSize() override;
    std::unique_ptr<PluginPanel> createDefaultMainPanel() override;
    std::unique_ptr<PluginControlPanel> createDefaultControlPanel() override;
    std::unique_ptr<PluginPanel> createMainPanel() override;
    std::unique_ptr<PluginControlPanel> createControlPanel() override;

    // Places the view buttons centred at the top of the main panel, the window-scale button in
    // the strip's right end.
    virtual void layoutViewStrip(PluginPanel& panel, juce::Rectangle<int> bounds);

    // The product's panel builders: each creates its view's controls in the panel, fills the
    // panel's lamp slots and names the parameters the panel watches.
    virtual void buildFullRackPanel(RackCtrlPanel& panel) = 0;
    virtual void buildAmpPanel(RackCtrlPanel& panel) = 0;
    virtual void buildCabPanel(RackCtrlPanel& panel) = 0;
    virtual void buildStompsPanel(RackCtrlPanel& panel) = 0;

    // Lights every lamp of the panel from "bypass" and the sections' switches.
    virtual void updateControlStates(RackCtrlPanel& panel);
    virtual void updateSectionLamp(RackCtrlPanel& panel, bool masterOn, juce::AudioProcessorParameter* parameter,
        ParamControlBase* lamp, std::vector<juce::AudioProcessorParameter*> requiredOn);
    // A lamp is about to change.
    virtual void sectionLampChanged(RackCtrlPanel&, ParamControlBase*, bool) {}

    // The menu of window scales, at the anchor or, without one, at the mouse.
    static void showWindowScaleMenu(juce::Component* editor, juce::Component* anchor);
    static juce::PopupMenu createWindowScaleMenu(juce::Component* editor);
    // Switches a control's film-strip image (clamped to its images); repaints only on change.
    static void setControlImageIndex(ParamControlBase* control, int index);

    void setShowMode(int mode);
    void updateViewButtons();

    // The processor as a rack processor; null for any other.
    RackProcessor* getRackProcessor() const { return rackProcessor; }
    RackCtrlPanel* getRackControlPanel() const;
    juce::TextButton* getViewButton(int mode) const { return viewButtons[mode]; }
    MainToolbarButton& getWindowScaleButton() const { return *windowScaleButton; }

    // Lamp recomputations so far (a measure of how often parameter changes reach the lamps).
    int getControlStateUpdates() const { return controlStateUpdates; }

private:
    RackProcessor* rackProcessor = nullptr;
    juce::OwnedArray<juce::TextButton> viewButtons;
    std::unique_ptr<MainToolbarButton> windowScaleButton;
    int controlStateUpdates = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RackEditor)
};
}
